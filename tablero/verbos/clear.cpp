// SPDX-License-Identifier: MIT
// tablero clear: empties the trace and the change log.
#include <cstdint>

#include "archivo.h"
#include "tablero.h"
#include "verbos.h"

void preparar_clear(CLI::App&) {}

int correr_clear(CLI::App&) {
  if (!adjuntar(false)) return 1;
  uint32_t antes = tablero_omitidos();
  tablero_limpiar_traza();
  return terminar(antes, "clear", "");
}
