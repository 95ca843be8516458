// SPDX-License-Identifier: MIT
// SIGINT and SIGTERM on Linux. SDL 1.2 turns them into SDL_QUIT events, which this
// program never reads, so Ctrl+C and kill would stop working; instead they end the
// program as the main window's close box does. On Windows these do nothing.
#pragma once

#include "ventanas.h"

#ifdef _WIN32
inline void senales_bloquear() {}
inline void senales_atender(HWND) {}
inline void senales_terminar() {}
#else
// Blocks SIGINT and SIGTERM in the calling thread and in every thread it starts later, so
// no handler (SDL's included) ever sees them. Call first thing on the GUI thread.
void senales_bloquear();

// Starts a thread that waits for SIGINT/SIGTERM and posts WM_CLOSE to `principal`; should
// Ruzi not have ended SENALES_PLAZO_MS later, or at a second signal, it ends Ruzi itself
// (ruzi_fin_urgente). Also gives both signals back their default handlers (SDL_Init
// installs its own). A signal that arrived earlier is taken now. Does nothing when
// `principal` is null.
void senales_atender(HWND principal);

// Ends that thread and waits for it. Nothing when it was never started. Last thing before
// Ruzi returns, so that a signal still ends an orderly end that blocks.
void senales_terminar();
constexpr int SENALES_PLAZO_MS = 2000;
#endif
