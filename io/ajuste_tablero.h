// SPDX-License-Identifier: MIT
// The board a program runs on when nothing else says: IO_BOARD in its environment, else
// the machine's own setting (one for every user of a lab PC), else the simulated board.
// Each platform reads the machine's setting in a file of its own (ajuste_tablero_posix.cpp,
// ajuste_tablero_win32.cpp); the board choice and `tablero` ask here alone.
#pragma once

#include <cstdint>
#include <string>

enum OrigenTablero {
  ORIGEN_DEFECTO = 0,  // nothing set: the simulated board
  ORIGEN_ENTORNO = 1,  // IO_BOARD
  ORIGEN_MAQUINA = 2,  // the machine's setting
};

struct AjusteTablero {
  std::string valor;     // as IO_BOARD would hold it ("" for the default)
  int32_t origen;        // OrigenTablero
  std::string donde;     // where it was read (the file or registry key), for `tablero`
  std::string problema;  // a machine setting that could not be used, said once; else ""
};

// Read once per call; cheap enough for a program's start.
AjusteTablero ajuste_tablero();
