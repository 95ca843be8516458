// SPDX-License-Identifier: MIT
// The crane state and the program's two board operations.
//
// motor1 (turning: 0, 1 left, 2 right), motor2 (rope: 0, 4 out, 8 in), motor3 (rail: 0,
// 16 back, 32 forward) and dato (0 manual, 1 automatic mode): one instance per process,
// all 0 at start. Both threads use them; every read and store happens while
// cerrojo_tablero (io_binding/io.h) is held, and an output update's stores and its write to the
// board are one step under it, so the board always ends with the latest crane state.
#pragma once

#include <cstdint>

extern int32_t motor1;
extern int32_t motor2;
extern int32_t motor3;
extern int32_t dato;

// Output-latch write of the low 8 bits of `valor` (binds io first). Reports nothing.
void encender(int32_t valor);

// Digital-input read: the input byte, bit n-1 = input n, 1 = active (binds io first).
int32_t leedigital();

// Writes motor1 + motor2 + motor3, read now, with encender. The caller holds
// cerrojo_tablero from its stores up to the end of this call.
void actualizar_salidas();

// The all-off write, encender(0); the crane state is left as it is.
void apagar_salidas();
