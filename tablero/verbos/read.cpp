// SPDX-License-Identifier: MIT
// tablero read PORT: one register read, as libio.so makes it (traced under this tool).
#include <cstdint>
#include <string>

#include "archivo.h"
#include "convencion.h"
#include "tablero.h"
#include "traduccion.h"
#include "verbos.h"

namespace {

int64_t puerto = 0;

}  // namespace

void preparar_read(CLI::App& verbo) {
  verbo.add_option("PORT", puerto, _("port address"))->required()->transform(cli_numero(0, 65535));
}

int correr_read(CLI::App&) {
  if (!adjuntar(false)) return 1;
  uint32_t antes = tablero_omitidos();
  std::string salida = std::to_string(tablero_leer(static_cast<int32_t>(puerto))) + "\n";
  return terminar(antes, "read", salida);
}
