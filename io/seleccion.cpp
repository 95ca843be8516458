// Which board libio.so runs on, chosen once per process at first use by IO_BOARD:
//   unset, "" or "sim"  the simulated board (the default)
//   unix:PATH, fd:N     a board server at the end of a Unix socket or inherited descriptor
//   pipe:NAME, COMn     (Windows) the same through a named pipe, or the bridge on a COM port
//   a tty device        the USB bridge on a serial line (/dev/ttyACM0[,baud=N])
//   anything else       the device it names, a real parallel port through ppdev (Linux)
// The choice is said once on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aviso.h"
#include "backend.h"
#include "texto_io.h"
#include "backend_simulado.h"
#include "tablero.h"
#include "cliente_flujo.h"
#ifdef __linux__
#include "ppdev_puerto.h"
#endif

namespace {

const BackendIO* simulado() {
  const BackendIO* b = backend_simulado();  // attaches the board file
  if (tablero_ruta()[0])
    std::fprintf(stderr, "io: %s %s\n", _("simulated board at"), tablero_ruta());
  else
    aviso_problema(_("Close the programs that use the board and start this one again; if it "
                     "goes on, log off and on again."),
                   "io: %s", _("simulated board (its file could not be used)"));
  return b;
}

const BackendIO* elegir() {
  const char* valor = std::getenv("IO_BOARD");
  if (!valor || !valor[0] || std::strcmp(valor, "sim") == 0) return simulado();
  if (std::strlen(valor) < FLUJO_RUTA_MAXIMA && flujo_elegir(valor)) {
    char linea[512];
    std::snprintf(linea, sizeof linea, _("board: the board server at %s"), valor);
    std::fprintf(stderr, "io: %s\n", linea);
    return backend_flujo();
  }
#ifdef __linux__
  if (!ppdev_elegir(valor)) {
    std::fprintf(stderr, "io: %s\nio: %s\n",
                 _("IO_BOARD is longer than 255 characters: no device is opened"),
                 _("running as a board that is not there: writes do nothing, no input reads "
                   "active, IsDriverInstalled gives 0"));
    return backend_ppdev();
  }
  char linea[512];
  std::snprintf(linea, sizeof linea, _("board: parallel port %s (ppdev)"), ppdev_dispositivo());
  std::fprintf(stderr, "io: %s\n", linea);
  return backend_ppdev();
#else
  std::fprintf(stderr, "io: IO_BOARD=%.255s: %s\n", valor,
               _("a real port is reached through ppdev on Linux only"));
  return simulado();
#endif
}

}  // namespace

const BackendIO* io_backend() {
  static const BackendIO* const elegido = elegir();  // once, also when threads race here
  return elegido;
}
