// SPDX-License-Identifier: MIT
// Linux side of ajuste_tablero.h: the machine's setting is one file, fixed when the
// library is built (RUZI_AJUSTE_TABLERO, /etc/ruzi/tablero.conf by default):
//   # the board of every user and program of this PC (IO_BOARD still chooses for one)
//   board = /dev/parport0
// One "board = VALUE" line, VALUE as IO_BOARD holds it; '#' lines and blank lines are
// comments. Anything else makes the whole file unusable: the simulated board is used then,
// never a port that a half-read file might name.
#pragma once

#include "ajuste_tablero.h"

// The file of the machine's setting, as built in.
const char* ajuste_tablero_archivo();

// ajuste_tablero() with the machine's setting read from `archivo`. The library calls it
// with ajuste_tablero_archivo() alone: no variable moves the file, so that a program's
// environment cannot point the library at a setting of its own. Tests call it directly
// (it is not exported from libio.so).
AjusteTablero ajuste_tablero_de(const char* archivo);
