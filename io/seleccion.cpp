// SPDX-License-Identifier: MIT
// Which board libio.so runs on, chosen once per process at first use by IO_BOARD, else by
// the machine's setting (ajuste_tablero.h), else the simulated board:
//   unset, "" or "sim"  the simulated board (the default)
//   unix:PATH, fd:N     a board server at the end of a Unix socket or inherited descriptor
//   pipe:NAME, COMn     (Windows) the same through a named pipe, or the bridge on a COM port
//   tls://HOST:PORT     a network server (Linux: the module io/tls; Windows: Schannel)
//   a tty device        the USB bridge on a serial line (/dev/ttyACM0[,baud=N])
//   anything else       the device it names, a real parallel port through ppdev (Linux);
//                       on Windows no board this library drives (LPT1, 0x378: the board
//                       kit's own io.dll drives those)
// The choice is said once on standard error, with where it was set when the machine's
// setting made it. A machine setting that cannot be used is said, and the simulated board
// is used then, never a port; a value that names no board this library can drive is a
// board problem (a box in a windowed Windows program) and the board is absent, never the
// simulated board behind the person's back.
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
    aviso_linea("io: %s %s%s", _("simulated board at"), tablero_ruta(), de_la_maquina.c_str());
  else
    aviso_problema(_("Close the programs that use the board and start this one again; if it "
                     "goes on, log off and on again."),
                   "io: %s", _("simulated board (its file could not be used)"));
  return b;
}

#ifdef _WIN32
// "IO_BOARD=COM9", or the machine's setting with where it is, for the lines said.
std::string nombrar(const AjusteTablero& a) {
  if (a.origen == ORIGEN_MAQUINA) return a.donde + "=" + a.valor;
  return "IO_BOARD=" + a.valor;
}
#endif

const BackendIO* elegir() {
  const AjusteTablero ajuste = ajuste_tablero();
  if (!ajuste.problema.empty())
#ifdef _WIN32
    aviso_problema(
        _("Correct the value or delete it (an administrator can: regedit, or the installer "
          "again with its TABLERO property); until then this program uses the simulated board."),
        "io: %s", ajuste.problema.c_str());
#else
    aviso_problema(
        _("Ask the PC's administrator to correct it; 'tablero board' says what is wrong."),
        _("io: the board setting %s cannot be used: %s; the simulated board is used"),
        ajuste.donde.c_str(), ajuste.problema.c_str());
#endif
  if (ajuste.origen == ORIGEN_MAQUINA) {
    char t[512];
    std::snprintf(t, sizeof t, _(", set in %s"), ajuste.donde.c_str());
    de_la_maquina = t;
  }
  const char* valor = ajuste.valor.c_str();
  if (!valor[0] || std::strcmp(valor, "sim") == 0) return simulado();
  if (std::strlen(valor) < FLUJO_RUTA_MAXIMA && flujo_elegir(valor)) {
    char linea[512];
    std::snprintf(linea, sizeof linea,
                  flujo_es_dispositivo() ? _("board: the bridge at %s")
                                         : _("board: the board server at %s"),
                  valor);
    aviso_linea("io: %s%s", linea, de_la_maquina.c_str());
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
  aviso_linea("io: %s%s", linea, de_la_maquina.c_str());
  return backend_ppdev();
#else
  // A parallel port (LPT1, 0x378) is the outside io library's: this one cannot drive it.
  char linea[512];
  std::snprintf(
      linea, sizeof linea,
      _("%.300s names no board this io.dll drives (sim, pipe:NAME, COMn, tls://HOST:PORT); a "
        "parallel port "
        "such as LPT1 or 0x378 is driven by the io.dll of your board's kit"),
      nombrar(ajuste).c_str());
  char consejo[1024];
  std::snprintf(consejo, sizeof consejo, "%s\n\n%s",
                _("running as a board that is not there: writes do nothing, no input reads active, "
                  "IsDriverInstalled gives 0"),
                _("Set IO_BOARD (or the machine's board setting) to sim, pipe:NAME, COMn or "
                  "tls://HOST:PORT, or put "
                  "your board kit's io.dll beside this program."));
  aviso_problema(consejo, "io: %s", linea);
  aviso_linea("io: %s",
              _("running as a board that is not there: writes do nothing, no input reads active, "
                "IsDriverInstalled gives 0"));
  // The stream client with nothing picked is the absent board.
  return backend_flujo();
#endif
}

}  // namespace

const BackendIO* io_backend() {
  static const BackendIO* const elegido = elegir();  // once, also when threads race here
  return elegido;
}
