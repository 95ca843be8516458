// SPDX-License-Identifier: MIT
// What the board's record in time needs from the operating system: the name of this
// process, and sleeping on a word of the shared board file until another process bumps it.
// sistema_traza_posix.cpp (Linux: comm, futex), sistema_traza_win32.cpp (exe base name,
// a short-sleep poll).
#pragma once

#include <atomic>
#include <cstdint>

// This process's name, at most 15 characters and a NUL; cheap after the first call.
void sistema_nombre_proceso(char destino[16]);

// Sleeps while *palabra == visto, at most `ms` milliseconds (another process's
// sistema_despertar, a signal or a spurious wake end it sooner: callers look again).
void sistema_esperar(std::atomic<uint32_t>* palabra, uint32_t visto, int32_t ms);
// Wakes every process sleeping on *palabra.
void sistema_despertar(std::atomic<uint32_t>* palabra);
// Sleeps `ms` milliseconds.
void sistema_dormir(int32_t ms);
// False only when no process `pid` exists any more (0 or an impossible pid: true).
bool sistema_proceso_vivo(uint32_t pid);
