// SPDX-License-Identifier: MIT
#include "argumentos_panel.h"

#include <FL/Fl.H>

#include <cstdio>
#include <cstring>

#include "convencion.h"
#include "traduccion.h"

// Splits argv in one pass: options that Fl::arg recognises go to a->fltk with their values, the
// rest to `nuestros`, which CLI11 then parses into the fields of `a`. The split has to come first,
// since CLI11 would reject FLTK's options as unknown.
int argumentos_panel_leer(int argc, char** argv, ArgumentosPanel* a) {
  // FLTK's options first, each with its value; the rest goes to our parser. "--" ends
  // options for both, so that a board file may begin with '-'.
  a->fltk.assign(1, argv[0]);
  std::vector<char*> nuestros{argv[0]};
  bool fin_opciones = false;
  for (int i = 1; i < argc;) {
    const char* s = argv[i];
    if (!fin_opciones && std::strcmp(s, "--") == 0) fin_opciones = true;
    // Only single-dash words are offered to FLTK; a lone "-" and double-dash options go straight
    // to our parser.
    if (!fin_opciones && s[0] == '-' && s[1] && s[1] != '-') {
      int j = i;
      // Fl::arg moves j past what it took, so -geometry with its value copies two words.
      if (Fl::arg(argc, argv, j) > 0) {
        while (i < j) a->fltk.push_back(argv[i++]);
        continue;
      }
      // One of FLTK's options that needs a value, last on the line.
      char* prueba[] = {argv[i], const_cast<char*>("0"), nullptr};
      int k = 0;
      // Tried again with a made-up value: if two words are now taken, the option is a known one
      // that lacked its value, which deserves a clearer message than an unknown option.
      if (i == argc - 1 && Fl::arg(2, prueba, k) == 2) {
        return cli_mal_uso("panel_tablero", std::string(argv[i]) + " " + _("needs a value"));
      }
    }
    nuestros.push_back(argv[i++]);
  }

  CLI::App app{
      _("A live window on the simulated board: the crane, the output lines, the\n"
        "inputs (click to force them), the analog channels, a timeline and the\n"
        "newest port accesses.")};
  cli_preparar(app, "panel_tablero");
  app.footer(
      _("FLTK's own options are taken too, e.g. -geometry WxH+X+Y, -display HOST:N,\n"
        "-iconic, -title TEXT, -scheme NAME, -bg COLOR, -fg COLOR.\n"
        "Exit status: 0, 1 when the board file cannot be used, 2 on a bad argument."));
  bool con_modelo = false, sin_modelo = false;
  auto* op_modelo = app.add_flag("--modelo", con_modelo, _("Switch the crane model on at start"));
  auto* op_sin = app.add_flag("--sin-modelo", sin_modelo, _("Switch the crane model off at start"));
  op_modelo->excludes(op_sin);
  app.add_flag("--reiniciar", a->reiniciar, _("Put the board at power-on first"));
  app.add_option("BOARD-FILE", a->ruta,
                 _("The board file (default: IO_SIM_FILE, else the board's default place)"))
      ->check([](const std::string& s) { return s.empty() ? std::string(_("empty path")) : ""; });
  const int codigo = cli_analizar(app, int(nuestros.size()), nuestros.data());
  // A negative code means parsing succeeded and the panel may start.
  if (codigo >= 0) return codigo;
  a->modelo = con_modelo ? 1 : (sin_modelo ? 0 : -1);
  return -1;
}
