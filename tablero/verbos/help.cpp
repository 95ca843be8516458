// SPDX-License-Identifier: MIT
// tablero help [VERB]: the tool's help, or one verb's, as --help shows it.
#include <cstdio>
#include <string>
#include <vector>

#include "traduccion.h"
#include "verbos.h"

namespace {

std::string verbo_ayuda;

}  // namespace

void preparar_help(CLI::App& verbo) {
  std::vector<std::string> verbos;
  for (int32_t i = 0; i < NUM_VERBOS_TABLERO; ++i) verbos.push_back(VERBOS_TABLERO[i].nombre);
  verbo.add_option("VERB", verbo_ayuda, _("a verb"))->check(CLI::IsMember(verbos));
}

int correr_help(CLI::App& verbo) {
  CLI::App* app = verbo.get_parent();
  CLI::App* de = verbo_ayuda.empty() || verbo_ayuda == "help" ? app
                                                              : app->get_subcommand(verbo_ayuda);
  // help() would describe the selected verb, "help" itself.
  std::string nombre = de == app ? "tablero" : "tablero " + de->get_name();
  fputs(de->get_formatter()->make_help(de, nombre, CLI::AppFormatMode::Normal).c_str(), stdout);
  return 0;
}
