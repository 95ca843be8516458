// SPDX-License-Identifier: MIT
// The limit-sensor watcher: every 500 ms it reads the input byte and reacts by its fixed
// table (manual mode: stop the motor of an active limit; automatic mode: set it running
// the way the table says), then writes the new sum to the board.
#pragma once

#include <cstdint>

#include "hilos.h"

// The watcher thread, in the thread-start form; the argument is ignored (start-up passes
// null). Runs its cycle until vigilante_detener() asks it to stop; returns 0 then. Each
// cycle's read, reaction and write are one step under cerrojo_tablero.
DWORD WINAPI Comprobar_Sensor(LPVOID parametro);

// The reaction to input byte `entrada` in mode `modo` (0 manual, 1 automatic): when the
// byte is a key of the table, stores the row's values in the motors it names (0 in manual
// mode) and returns true; otherwise changes nothing and returns false. Pure; the watcher
// calls it on motor1..motor3 under the lock.
bool reaccion(int32_t entrada, int32_t modo, int32_t* m1, int32_t* m2, int32_t* m3);

// The watcher thread that start-up created (null when none). Set by start-up only.
extern HANDLE hilo_vigilante;

// Stops the watcher and waits for it to end: a cycle under way is finished, none starts
// after. Then forgets the handle and returns true; with no watcher, does nothing. A
// watcher that has not ended within VIGILANTE_PLAZO_MS (stuck in a board operation) is
// not waited for: that is said on standard error, and false is returned (the handle is
// kept; the watcher stops once it gets out). GUI thread, or the urgent end on another (one
// call at a time); must not be called while holding cerrojo_tablero (the watcher may be
// waiting for it).
bool vigilante_detener();
constexpr int32_t VIGILANTE_PLAZO_MS = 500;

// For tests only: the length of the wait before each reading, in ms (the program's is 500).
void vigilante_periodo_pruebas(int32_t ms);
