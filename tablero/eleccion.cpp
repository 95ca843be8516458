// SPDX-License-Identifier: MIT
#include "eleccion.h"

#include <cstdio>
#include <cstring>

#include "traduccion.h"

// Puts the result of ajuste_tablero into words, for messages and for a two-line report. An empty
// value counts as the simulated board, so the report prints "sim" for it.
bool eleccion_simulada(const AjusteTablero& a) { return a.valor.empty() || a.valor == "sim"; }

std::string eleccion_nombre(const AjusteTablero& a) {
  if (a.origen == ORIGEN_ENTORNO) return "IO_BOARD=" + a.valor;
  char t[1024];
  std::snprintf(t, sizeof t, _("%s (set in %s)"), a.valor.c_str(), a.donde.c_str());
  return t;
}

int eleccion_decir() {
  const AjusteTablero a = ajuste_tablero();
  if (eleccion_simulada(a))
    std::printf("board: sim (%s)\n", _("the simulated board"));
  else
    std::printf("board: %s\n", a.valor.c_str());
  std::printf("from: ");
  switch (a.origen) {
    case ORIGEN_ENTORNO:
      std::printf(_("IO_BOARD (this environment; it goes before the machine's setting)\n"));
      break;
    case ORIGEN_MAQUINA:
      std::printf(_("%s (the machine's setting, for every user)\n"), a.donde.c_str());
      break;
    default:
      std::printf(_("the default (no IO_BOARD, and no usable setting in %s)\n"), a.donde.c_str());
      break;
  }
  // Flushed so that these lines come before the one on stderr when both streams go to the same
  // place.
  std::fflush(stdout);
  // Tested whatever the origin: a bad machine setting gives status 1 even when IO_BOARD chose the
  // board.
  if (a.problema.empty()) return 0;
  std::fprintf(stderr, _("tablero: board: the setting %s cannot be used: %s\n"), a.donde.c_str(),
               a.problema.c_str());
  return 1;
}
