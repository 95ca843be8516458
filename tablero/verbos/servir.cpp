// SPDX-License-Identifier: MIT
// tablero servir: the board (the simulated board, or the one IO_BOARD names) served to io
// clients on a local socket or named pipe, or with --network over TLS (servidor/red).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archivo.h"
#include "argumentos.h"
#include "backend.h"
#include "convencion.h"
#include "eleccion.h"
#include "protocolo_flujo.h"
#include "servir.h"
#include "tablero.h"
#include "traduccion.h"
#include "verbos.h"
#ifdef RUZI_RED
#include "principal_red.h"
#endif

namespace {

// Serves one board to other programs, by a local socket or pipe or, in builds with RUZI_RED, over
// the network. The options fill these variables, and correr_servir takes the network path when an
// address was given and servir_tablero otherwise. Both refuse contradictory options first, then
// set servir_archivo, which abrir_servido reads to open the board. On the local path abrir_servido
// is handed to servir as a callback; on the network path it is called directly and its result goes
// to red_correr.
std::string socket_pedido;
int64_t clientes = 4;
int64_t retencion_ms = FLUJO_RETENCION_MAX_MS;
#ifdef RUZI_RED
// Its red field doubles as the switch: while it is empty, correr_servir stays on the local path.
ArgumentosRed red;  // the board on the network: TLS, tokens, turns, the live view
#endif

// The board IO_BOARD names (the simulated board when unset: this tool's --file), through
// the same choice libio.so makes; opened once the socket is ready.
std::string servir_archivo, servir_que;

const BackendIO* abrir_servido(uint8_t* clase, const char** que) {
  // The choice is read again here because the callback receives no arguments that carry it.
  const AjusteTablero elegido = ajuste_tablero();
  bool simulado = eleccion_simulada(elegido);
  // Only a simulated board needs a file. The usability check comes first, and a failure there
  // skips the opening. A null return leaves *clase and *que as they were.
  if (simulado && (!archivo_usable(servir_archivo, false) ||
                   !tablero_abrir(servir_archivo.empty() ? nullptr : servir_archivo.c_str())))
    return nullptr;
  const BackendIO* io = io_backend();
  // Asked for both kinds of board, and after the simulated one has been opened, so that a backend
  // which is not installed ends here with a message instead of being served.
  if (!io->instalado()) {
    fprintf(stderr, _("tablero: servir: the board cannot be used: nothing is served\n"));
    return nullptr;
  }
  if (simulado)
    servir_que = std::string(_("the simulated board")) + " " + tablero_ruta();
  else
    servir_que = std::string(_("the board")) + " " + eleccion_nombre(elegido);
  *clase = simulado ? FLUJO_CLASE_SIMULADO : FLUJO_CLASE_PUERTO;
  *que = servir_que.c_str();
  return io;
}

int servir_tablero() {
  const AjusteTablero elegido = ajuste_tablero();
  // An explicit --file cannot be honoured when the choice is another board. It is refused as bad
  // usage before anything is opened, rather than serving a board the user did not ask for.
  if (!eleccion_simulada(elegido) && !archivo_pedido.empty()) {
    fprintf(stderr,
            _("tablero: servir: --file names a simulated board, but %s names another: give one\n"),
            eleccion_nombre(elegido).c_str());
    return CLI_USO;
  }
  // Must be set before servir is called, as abrir_servido takes the path from this variable.
  servir_archivo = archivo_pedido;
  // The braces zero the fields that are not assigned below.
  PedidoServir ps{};
  ps.abrir = abrir_servido;
  // Borrowed from a variable of the whole program, so it stays valid while servir runs. It is an
  // empty string, not null, when no path was given.
  ps.ruta = socket_pedido.c_str();
  ps.max_clientes = static_cast<int32_t>(clientes);
  ps.seguridad = true;
  ps.retencion_ms = static_cast<int32_t>(retencion_ms);
  return servir(ps);
}

}  // namespace

void preparar_servir(CLI::App& verbo) {
  CLI::App* serve = &verbo;
#ifdef _WIN32
  serve
      ->add_option("--pipe", socket_pedido,
                   _("the named pipe's name (default ruzi-tablero: \\\\.\\pipe\\ruzi-tablero)"))
      ->check(no_vacio())
      ->type_name("NAME");
#else
  serve
      ->add_option("--socket", socket_pedido,
                   _("the socket's path (default $XDG_RUNTIME_DIR/ruzi/tablero.sock)"))
      ->check(no_vacio())
      ->type_name("PATH");
#endif
  serve
      ->add_option("--clients", clientes,
                   _("clients served at once, 1..16 (default 4); each held sequence stays whole"))
      ->transform(cli_numero(1, 16))
      ->type_name("N");
  // A local buffer is enough, because add_option keeps its own copy of the description. The limits
  // in the text are the constants that the check below uses, so the help and the accepted range
  // cannot drift apart.
  char texto_retencion[200];
  std::snprintf(texto_retencion, sizeof texto_retencion,
                _("a client's held sequence is let go after this many milliseconds, %d..%d "
                  "(default %d)"),
                static_cast<int>(SERVIR_RETENCION_MIN_MS),
                static_cast<int>(SERVIR_RETENCION_MAX_MS),
                static_cast<int>(FLUJO_RETENCION_MAX_MS));
  serve->add_option("--hold", retencion_ms, texto_retencion)
      ->transform(cli_numero(SERVIR_RETENCION_MIN_MS, SERVIR_RETENCION_MAX_MS))
      ->type_name("MS");
#ifdef _WIN32
  serve->footer(
      _("The board is the simulated board (--file), or the one IO_BOARD (else the machine's "
        "setting)\n"
        "names: a bridge on a COM port, another server's pipe.\n"
        "Each client that comes and goes is said on standard output, with its pid."));
#else
  serve->footer(
      _("The board is the simulated board (--file), or the one IO_BOARD or the machine's setting "
        "names\n"
        "(see 'tablero board'), a real port included.\n"
        "Each client that comes and goes is said on standard output, with its pid.\n"
        "An existing file at the path that is not this server's socket is never removed."));
#endif

#ifdef RUZI_RED
  // Both names set the same option. The options declared after it only make sense with an address
  // to listen on, which is what the needs() calls below enforce.
  CLI::Option* red_opcion =
      serve
          ->add_option("--network,--red", red.red,
                       _("listen here for tls:// clients (ADDRESS defaults to 127.0.0.1)"))
          ->type_name("[ADDRESS:]PORT");
  CLI::Option* vista_opcion = serve
                                  ->add_option("--view", red.vista,
                                               _("the live view in the browser (https) here"))
                                  ->type_name("[ADDRESS:]PORT");
  char texto_turno[160];
  std::snprintf(texto_turno, sizeof texto_turno,
                _("a turn lasts at most this many seconds (default %d; 0: no limit)"),
                static_cast<int>(RED_TURNO_POR_OMISION));
  // 0 is let through because it means no limit; the upper end, 86400 seconds, is one day.
  CLI::Option* turno_opcion = serve->add_option("--turn", red.segundos_turno, texto_turno)
                                  ->transform(cli_numero(0, 86400))
                                  ->type_name("SECONDS");
  CLI::Option* cola_opcion = serve
                                 ->add_option("--queue", red.max_cola,
                                              _("at most this many clients wait for a turn"))
                                 ->transform(cli_numero(1, 256))
                                 ->type_name("N");
  CLI::Option* fichas_n = serve->add_option("--tokens", red.fichas, _("make N student tokens ..."))
                              ->transform(cli_numero(1, 200))
                              ->type_name("N");
  CLI::Option* fichas_archivo =
      serve
          ->add_option("--tokens-file", red.archivo_fichas,
                       _("... into this new file (mode 0600; never overwritten)"))
          ->type_name("FILE");
  // Required in both directions: a number of tokens without a file, or a file without a number, is
  // rejected while parsing.
  fichas_n->needs(fichas_archivo);
  fichas_archivo->needs(fichas_n);
  // The tokens file is not in this list but is covered all the same: it needs --tokens, which in
  // turn needs --network.
  for (CLI::Option* o : {vista_opcion, turno_opcion, cola_opcion, fichas_n}) o->needs(red_opcion);
  // One driver at a time on the network: nobody waits behind its holds there.
  red_opcion->excludes(serve->get_option("--socket"))
      ->excludes(serve->get_option("--clients"))
      ->excludes(serve->get_option("--hold"));
  // footer() replaces the text, so the one set above for the platform is read back and extended.
  // This has to come after it.
  serve->footer(
      serve->get_footer() + "\n" +
      _("With --network: over TLS to clients with a token (IO_BOARD=tls://HOST:PORT), one driver "
        "at a "
        "time,\nthe others queued, the outputs off between turns; --view adds the live view."));
#endif
}

int correr_servir(CLI::App&) {
#ifdef RUZI_RED
  if (!red.red.empty()) {
    // The same board choice as on a socket: the simulated board (--file) or the one chosen.
    const AjusteTablero elegido = ajuste_tablero();
    bool simulado = eleccion_simulada(elegido);
    // The view is checked before --file, so with both options and another board chosen the message
    // is the one about the view.
    if (!simulado && !red.vista.empty()) {
      fprintf(stderr,
              _("tablero: servir: --view shows the simulated board only; %s names another\n"),
              eleccion_nombre(elegido).c_str());
      return CLI_USO;
    }
    if (!simulado && !archivo_pedido.empty()) {
      fprintf(
          stderr,
          _("tablero: servir: --file names a simulated board, but %s names another: give one\n"),
          eleccion_nombre(elegido).c_str());
      return CLI_USO;
    }
    // Has to come before abrir_servido, which would otherwise open the simulated board with an
    // empty path and ignore --file.
    servir_archivo = archivo_pedido;
    uint8_t clase = 0;
    const char* que = nullptr;
    // Opened here, before red_correr starts, so a board that cannot be used ends the command with
    // status 1. The class and the description are required by the signature but not used on this
    // path.
    red.io = abrir_servido(&clase, &que);
    if (!red.io) return 1;
    return red_correr(red);
  }
#endif
  // Reached when no network address was given, and the only path in a build without RUZI_RED.
  return servir_tablero();
}
