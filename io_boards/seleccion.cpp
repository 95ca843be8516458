// Which board libio.so runs on, chosen once per process at first use by IO_BOARD:
//   unset, "" or "sim"  the simulated board (the default)
//   anything else       the device it names, a real parallel port through ppdev (Linux)
// The choice is said once on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend.h"
#include "simulado/backend_simulado.h"
#include "simulado/tablero.h"
#ifdef __linux__
#include "ppdev/ppdev_puerto.h"
#endif

namespace {

const BackendIO* simulado() {
  const BackendIO* b = backend_simulado();  // attaches the board file
  if (tablero_ruta()[0])
    std::fprintf(stderr, "io: simulated board at %s\n", tablero_ruta());
  else
    std::fprintf(stderr, "io: simulated board (its file could not be used)\n");
  return b;
}

const BackendIO* elegir() {
  const char* valor = std::getenv("IO_BOARD");
  if (!valor || !valor[0] || std::strcmp(valor, "sim") == 0) return simulado();
#ifdef __linux__
  ppdev_elegir(valor);
  std::fprintf(stderr, "io: board: parallel port %s (ppdev)\n", ppdev_dispositivo());
  return backend_ppdev();
#else
  std::fprintf(stderr, "io: IO_BOARD=%s: a real port is reached through ppdev on Linux only\n", valor);
  return simulado();
#endif
}

}  // namespace

const BackendIO* io_backend() {
  static const BackendIO* const elegido = elegir();  // once, also when threads race here
  return elegido;
}
