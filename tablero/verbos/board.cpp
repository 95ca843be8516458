// SPDX-License-Identifier: MIT
// tablero board: the board this user's programs get (IO_BOARD, else the machine's setting,
// else the simulated board) and where that was set; no board is opened.
#include "eleccion.h"
#include "traduccion.h"
#include "verbos.h"

void preparar_board(CLI::App& verbo) {
  verbo.footer(
      _("IO_BOARD goes first, then the machine's setting (tablero.conf(5)), else the simulated "
        "board.\n"
        "Exit status: 0, 1 when the machine's setting cannot be used."));
}

int correr_board(CLI::App&) { return eleccion_decir(); }
