// SPDX-License-Identifier: MIT
// Module Primitivas_TALDA, inside the library: the output shadow and the four helpers
// that the output and motor primitives are built from. None of this is exported.
#pragma once

#include <atomic>
#include <cstdint>

// The last output byte this process wrote to the board (0..255), 0 at load. Stored only
// while cerrojo_tablero is held, right after the byte went to the board; read without the
// lock by the reports, which take one copy of it.
extern std::atomic<int32_t> ESTADO_SALIDAS;

// Switch-on / switch-off of output line n (1..8): the shadow with that bit changed goes to
// the board, then into the shadow. Always writes, even when the line already is so.
// n outside 1..8: nothing.
void ACTIVA_SALIDA(int32_t n);
void DESACTIVA_SALIDA(int32_t n);

// 1 when bit 2^(n-1) is set in `byte`, else 0. Callers pass n = 1..8.
int32_t estado_salida(int32_t byte, int32_t n);

// The motor code that lines `primera` and `segunda` of `byte` show: 'I' (first on),
// 'D' (second on), 'P' (both off, or both on).
uint8_t estado_motor(int32_t byte, int32_t primera, int32_t segunda);

// The three motor codes.
enum : uint8_t { MOTOR_D = 68, MOTOR_I = 73, MOTOR_P = 80 };
