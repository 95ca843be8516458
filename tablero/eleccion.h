// SPDX-License-Identifier: MIT
// Which board the io library takes for this user's programs, and where that was set
// (ajuste_tablero.h): `tablero board`, and the words `tablero servir` uses for it.
#pragma once

#include <string>

#include "ajuste_tablero.h"

// True when the setting names the simulated board ("" or "sim").
bool eleccion_simulada(const AjusteTablero& a);

// The board as a message names it: "IO_BOARD=VALUE", or "VALUE (set in FILE)".
std::string eleccion_nombre(const AjusteTablero& a);

// `tablero board`: the board and where it was set, one line each ("board: ...",
// "from: ..."), and the machine setting's problem when it has one. Returns the exit
// status: 0, or 1 when the machine's setting cannot be used.
int eleccion_decir();
