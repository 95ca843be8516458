// SPDX-License-Identifier: MIT
// Wakes the panel when the board changes: a thread sleeps in tablero_esperar_cambio (with a
// bounded wait, so that it notices the end) and hands each change to the FLTK loop through
// Fl::awake. New port accesses, which need not change the board, and the counts of a
// polling run are looked for at each end of the wait. Bursts of changes are folded: at most one
// wake-up waits at a time, and at most about 50 a second are made. Call Fl::lock() once before
// despertador_iniciar.
#pragma once

// `al_cambiar` runs in the main thread, in the FLTK loop, after one or more changes (or new
// port accesses) since it last ran.
bool despertador_iniciar(void (*al_cambiar)());
// Ends the thread; returns within the wait's bound (a quarter of a second).
void despertador_parar();
