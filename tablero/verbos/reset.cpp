// SPDX-License-Identifier: MIT
// tablero reset: the board as at power-on (also a board file of another version made new).
#include <cstdint>

#include "archivo.h"
#include "tablero.h"
#include "verbos.h"

void preparar_reset(CLI::App&) {}

int correr_reset(CLI::App&) {
  if (!adjuntar(false)) return 1;
  uint32_t antes = tablero_omitidos();
  tablero_reiniciar();
  return terminar(antes, "reset", "");
}
