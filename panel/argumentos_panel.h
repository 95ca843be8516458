// SPDX-License-Identifier: MIT
// The panel's command line, on the tools' convention (cli/convencion.h), with FLTK's own
// options (-geometry, -display, ...) passed through to the window.
#pragma once

#include <string>
#include <vector>

struct ArgumentosPanel {
  std::string ruta;         // the board file; empty: IO_SIM_FILE, else the default
  int modelo = -1;          // crane model at start: -1 as it is, 0 off, 1 on
  bool reiniciar = false;   // power-on first
  std::vector<char*> fltk;  // argv[0] and FLTK's options, for Fl_Window::show
};

// Reads argv into `a`. Returns -1 when the panel goes on, else the exit status (0 after
// --help or --version, 2 after a usage error, already reported). Touches no board.
int argumentos_panel_leer(int argc, char** argv, ArgumentosPanel* a);
