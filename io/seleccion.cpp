// Which board libio.so runs on, chosen once per process at first use by IO_BOARD, else by
// the machine's setting (ajuste_tablero.h), else the simulated board:
//   unset, "" or "sim"  the simulated board (the default)
//   unix:PATH, fd:N     a board server at the end of a Unix socket or inherited descriptor
//   pipe:NAME, COMn     (Windows) the same through a named pipe, or the bridge on a COM port
//   a tty device        the USB bridge on a serial line (/dev/ttyACM0[,baud=N])
//   anything else       the device it names, a real parallel port through ppdev (Linux)
// The choice is said once on standard error, with where it was set when the machine's
// setting made it; a machine setting that cannot be used is said, and the simulated board
// is used then, never a port.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ajuste_tablero.h"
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

std::string de_la_maquina;  // ", set in FILE" when the machine's setting chose

const BackendIO* simulado() {
  const BackendIO* b = backend_simulado();  // attaches the board file
  if (tablero_ruta()[0])
    std::fprintf(stderr, "io: %s %s%s\n", _("simulated board at"), tablero_ruta(), de_la_maquina.c_str());
  else
    aviso_problema(_("Close the programs that use the board and start this one again; if it "
                     "goes on, log off and on again."),
                   "io: %s", _("simulated board (its file could not be used)"));
  return b;
}

const BackendIO* elegir() {
  const AjusteTablero ajuste = ajuste_tablero();
  if (!ajuste.problema.empty())
    aviso_problema(_("Ask the PC's administrator to correct it; 'tablero board' says what is wrong."),
                   _("io: the board setting %s cannot be used: %s; the simulated board is used"),
                   ajuste.donde.c_str(), ajuste.problema.c_str());
  if (ajuste.origen == ORIGEN_MAQUINA) {
    char t[512];
    std::snprintf(t, sizeof t, _(", set in %s"), ajuste.donde.c_str());
    de_la_maquina = t;
  }
  const char* valor = ajuste.valor.c_str();
  if (!valor[0] || std::strcmp(valor, "sim") == 0) return simulado();
  if (std::strlen(valor) < FLUJO_RUTA_MAXIMA && flujo_elegir(valor)) {
    char linea[512];
    std::snprintf(linea, sizeof linea, _("board: the board server at %s"), valor);
    std::fprintf(stderr, "io: %s%s\n", linea, de_la_maquina.c_str());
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
  std::fprintf(stderr, "io: %s%s\n", linea, de_la_maquina.c_str());
  return backend_ppdev();
#else
  std::fprintf(stderr, "io: %s=%.255s: %s\n", ajuste.donde.c_str(), valor,
               _("a real port is reached through ppdev on Linux only"));
  return simulado();
#endif
}

}  // namespace

const BackendIO* io_backend() {
  static const BackendIO* const elegido = elegir();  // once, also when threads race here
  return elegido;
}
