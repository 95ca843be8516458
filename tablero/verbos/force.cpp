// SPDX-License-Identifier: MIT
// tablero force input N 0|1|off: holds an input over the crane model and its own value.
#include <cstdint>
#include <string>

#include "archivo.h"
#include "argumentos.h"
#include "convencion.h"
#include "tablero.h"
#include "traduccion.h"
#include "verbos.h"

namespace {

int64_t n = 0;
std::string texto;  // 0, 1 or off

}  // namespace

void preparar_force(CLI::App& verbo) {
  verbo.require_subcommand(0, 1);
  CLI::App* input = verbo.add_subcommand("input", _("input N held at 0 or 1; off lets it go"));
  input->add_option("N", n, _("the input"))->required()->transform(cli_numero(1, 8));
  input->add_option("VALUE", texto, "0|1|off")->required()->transform(numero_u_off(0, 1));
}

int correr_force(CLI::App&) {
  if (!adjuntar(false)) return 1;
  uint32_t antes = tablero_omitidos();
  tablero_forzar_entrada(static_cast<int32_t>(n),
                         texto == "off" ? -1 : static_cast<int32_t>(std::stoll(texto)));
  return terminar(antes, "force", "");
}
