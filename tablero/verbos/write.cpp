// SPDX-License-Identifier: MIT
// tablero write PORT VALUE: one register write, as libio.so makes it (traced under this tool).
#include <cstdint>

#include "archivo.h"
#include "convencion.h"
#include "tablero.h"
#include "traduccion.h"
#include "verbos.h"

namespace {

int64_t puerto = 0, valor = 0;

}  // namespace

void preparar_write(CLI::App& verbo) {
  verbo.add_option("PORT", puerto, _("port address"))->required()->transform(cli_numero(0, 65535));
  verbo.add_option("VALUE", valor, _("the byte"))->required()->transform(cli_numero(0, 255));
}

int correr_write(CLI::App&) {
  if (!adjuntar(false)) return 1;
  uint32_t antes = tablero_omitidos();
  tablero_escribir(static_cast<int32_t>(puerto), static_cast<uint8_t>(valor));
  return terminar(antes, "write", "");
}
