// Board choice while only the simulated board exists (Windows): always the simulated
// board, said once on standard error as on Linux; a board file that cannot be used is a
// problem for the person too (aviso.h).
#include <cstdio>

#include "aviso.h"
#include "backend.h"
#include "simulado/backend_simulado.h"
#include "simulado/tablero.h"
#include "texto_io.h"

const BackendIO* io_backend() {
  static const BackendIO* const elegido = [] {
    const BackendIO* b = backend_simulado();  // attaches the board file
    if (tablero_ruta()[0])
      std::fprintf(stderr, "io: %s %s\n", _("simulated board at"), tablero_ruta());
    else
      aviso_problema(_("Close the programs that use the board and start this one again; if it "
                       "goes on, log off and on again."),
                     "io: %s", _("simulated board (its file could not be used)"));
    std::fflush(stderr);
    return b;
  }();
  return elegido;
}
