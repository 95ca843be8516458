// SPDX-License-Identifier: MIT
// tablero: the command-line tool of the simulated board. Shows the board, sets its inputs,
// analog channels, crane model and forced status bytes, shows its trace in time (as text,
// VCD or CSV), watches it live, serves it to io clients. Exit status: 0 done, 1 the board
// file (or an export file) cannot be used, 2 bad usage (the board is then not touched).
// Each verb is a file of verbos/, listed in verbos.cpp; this file parses and hands over.
#include <cstdio>
#include <string>
#include <vector>

#include "archivo.h"
#include "argumentos.h"
#include "convencion.h"
#include "memoria_compartida.h"
#include "traduccion.h"
#include "verbos.h"

int main(int argc, char** argv) {
  traduccion_iniciar(argv[0]);
  char defecto[4096] = "", error[256] = "";
  if (!memoria_ruta_defecto(defecto, sizeof defecto, error, sizeof error))
    snprintf(defecto, sizeof defecto, "(none: %s)", error);
  std::string descripcion =
#ifdef _WIN32
      std::string(_(
          "The simulated controller board that io.dll drives (every program of your session shares "
          "it).\nBoard file: --file NAME, else %IO_SIM_FILE%, else ")) +
#else
      std::string(
          _("The simulated controller board that libio.so drives.\nBoard file: --file PATH, else "
            "$IO_SIM_FILE, else ")) +
#endif
      defecto + ".\n" +
      _("Numbers are decimal, 0x hex or 0b binary; bytes are shown as 0x05 (lines 1,3).");
  CLI::App app{descripcion};
  cli_preparar(app, "tablero");
  cli_uso(app, "tablero [--file PATH] VERB [ARGS]");
  app.footer(
      _("One verb per call; 'tablero help VERB' or 'tablero VERB --help' for a verb.\n"
        "Exit status: 0 done, 1 the board file or an export file cannot be used, 2 bad usage."));
  app.require_subcommand(0, 1);
  app.add_option("--file", archivo_pedido, _("the board file"))
      ->check(no_vacio())
      ->type_name("PATH");

  std::vector<CLI::App*> verbos;
  for (int32_t i = 0; i < NUM_VERBOS_TABLERO; ++i) {
    verbos.push_back(app.add_subcommand(VERBOS_TABLERO[i].nombre, _(VERBOS_TABLERO[i].resumen)));
    VERBOS_TABLERO[i].preparar(*verbos.back());
  }

  int r = cli_analizar(app, argc, argv);
  if (r >= 0) return r;
  int32_t elegido = 0;  // none named: the first verb, show
  for (int32_t i = 0; i < NUM_VERBOS_TABLERO; ++i)
    if (verbos[i]->parsed()) elegido = i;
  CLI::App* verbo = verbos[elegido];
  // A verb made of verbs (get, set, force) named alone.
  std::vector<CLI::App*> suyos = verbo->get_subcommands([](const CLI::App*) { return true; });
  if (!suyos.empty() && verbo->get_subcommands().empty()) {
    std::string cuales;
    for (const CLI::App* b : suyos) cuales += (cuales.empty() ? "" : "|") + b->get_name();
    char que[512];
    snprintf(que, sizeof que, _("%s: what? one of %s"), verbo->get_name().c_str(), cuales.c_str());
    return cli_mal_uso("tablero", que);
  }
  return VERBOS_TABLERO[elegido].correr(*verbo);
}
