// Board choice while only the simulated board exists: always the simulated board.
#include <cstdio>

#include "backend.h"
#include "backend_simulado.h"
#include "tablero.h"

const BackendIO* io_backend() {
  static const BackendIO* elegido = [] {
    const BackendIO* b = backend_simulado();
    fprintf(stderr, "simulated board at %s\n", tablero_ruta());
    return b;
  }();
  return elegido;
}
