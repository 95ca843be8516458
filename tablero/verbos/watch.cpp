// SPDX-License-Identifier: MIT
// tablero watch [COUNT] [--count N] [--time MS] [--only KINDS] [--banda N]: the board as it
// is, then each change, time-stamped with the process that made it, until Ctrl+C.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archivo.h"
#include "convencion.h"
#include "tablero.h"
#include "traduccion.h"
#include "verbos.h"

namespace {

// Prints the board once and then follows its change log until a count, a time limit, a signal or
// an unusable board ends it. correr_watch packs the options into a Vigilancia, then waits for a
// newer change number, fetches the changes in batches and hands them in order to linea_de. That
// function compares each change with what it remembers and returns empty text when nothing asked
// for has changed; such changes do not count towards the limit. The kinds are single bits so that
// one mask can hold a choice of them, 15 being all four.
enum Tipo { T_SALIDAS = 1, T_ENTRADAS = 2, T_ANALOGICA = 4, T_REGISTROS = 8, T_TODO = 15 };

// -1 marks an option that was not given. A banda of 0 lets every analog movement through.
int64_t cuenta = -1, cuenta_posicional = -1, ms = -1, banda = 0;
std::vector<std::string> solo;

// The handler only sets this flag, which is of the type the language lets a signal handler write;
// the loops in correr_watch poll it.
volatile sig_atomic_t parar = 0;
void al_parar(int) { parar = 1; }

// Memory carried from one linea_de call to the next. The first four values without an initialiser,
// tipos, banda, origen and analogica_dicha, must be set before the first call.
struct Vigilancia {
  int tipos;
  int64_t banda;
  int64_t origen;
  bool primera = true;
  CambioTablero visto{};       // the last line's values of each kind
  uint8_t analogica_dicha[4];  // the channels as last reported (dead-band)
};

// The line of a change: only the kinds asked for that changed (all of them on the first
// line); empty when nothing of that is left.
std::string linea_de(Vigilancia& v, const CambioTablero& c) {
  std::string r;
  auto campo = [&r](const std::string& que) { r += "\t" + que; };
  char t[32];
  if (v.tipos & T_SALIDAS && (v.primera || c.salidas != v.visto.salidas))
    campo(_("outputs ") + cli_byte(c.salidas));
  if (v.tipos & T_ENTRADAS && (v.primera || c.entradas != v.visto.entradas))
    campo(_("inputs ") + cli_byte(c.entradas));
  if (v.tipos & T_ANALOGICA) {
    for (int i = 0; i < 4; ++i) {
      // Measured from the value last printed, not from the previous change, so a slow drift adds
      // up. With banda 5 and 100 last shown, 103 and 105 stay silent, 106 is printed and becomes
      // the new reference.
      int d = static_cast<int>(c.analogica[i]) - v.analogica_dicha[i];
      if (!v.primera && (d == 0 || (d < 0 ? -d : d) <= v.banda)) continue;
      snprintf(t, sizeof t, "%d", i + 1);
      campo(_("analog ") + std::string(t) + " " + std::to_string(c.analogica[i]));
      v.analogica_dicha[i] = c.analogica[i];
    }
    // The model has no kind of its own: it is reported with the analog channels.
    if (v.primera || c.modelo_activo != v.visto.modelo_activo)
      campo(_("model ") + std::string(c.modelo_activo ? "on" : "off"));
  }
  if (v.tipos & T_REGISTROS) {
    if (v.primera || c.datos != v.visto.datos) campo(_("data ") + cli_byte(c.datos));
    if (v.primera || c.control != v.visto.control) {
      snprintf(t, sizeof t, "0x%02X", c.control);
      campo(_("control ") + std::string(t));
    }
    if (v.primera || c.estado != v.visto.estado) {
      snprintf(t, sizeof t, "0x%02X", c.estado);
      campo(_("status ") + std::string(t));
    }
  }
  uint8_t dichos[4];
  memcpy(dichos, v.analogica_dicha, sizeof dichos);
  // Moves on even when no line results, while analogica_dicha changes only for a channel that was
  // printed.
  v.visto = c;
  if (r.empty()) return r;
  // Nanoseconds since the origin become seconds: 1500000000 prints as 1.500000.
  snprintf(t, sizeof t, "%.6f", static_cast<double>(c.ns - v.origen) / 1e9);
  std::string quien = v.primera ? std::string("-\t-") : std::to_string(c.pid) + "\t" + c.proceso;
  v.primera = false;
  return std::string(t) + "\t" + quien + r + "\n";
}

}  // namespace

void preparar_watch(CLI::App& verbo) {
  verbo.add_option("COUNT", cuenta_posicional, _("stop after this many change lines"))
      ->transform(cli_numero(1, 1 << 30));
  verbo.add_option("--count", cuenta, _("stop after this many change lines"))
      ->transform(cli_numero(1, 1 << 30));
  verbo.add_option("--time", ms, _("stop after this many milliseconds"))
      ->transform(cli_numero(0, 1 << 30))
      ->type_name("MS");
  verbo
      .add_option("--only", solo,
                  _("only these kinds (repeatable or a comma list; default outputs,inputs,analog)"))
      ->delimiter(',')
      ->check(CLI::IsMember({"outputs", "inputs", "analog", "registers"}))
      ->type_name("outputs|inputs|analog|registers");
  verbo
      .add_option("--banda", banda,
                  _("an analog channel is shown when it moved by more than N since shown"))
      ->transform(cli_numero(0, 255))
      ->type_name("N");
  verbo.footer(
      _("Lines: seconds since the start, pid, process, then one tab-separated field per change;\n"
        "the first line (pid and process \"-\") is the board as it was."));
}

int correr_watch(CLI::App&) {
  if (cuenta >= 0 && cuenta_posicional >= 0)
    return cli_mal_uso("tablero", _("watch: COUNT and --count: give one"));
  if (!adjuntar(true)) return 1;
  signal(SIGINT, al_parar);
  signal(SIGTERM, al_parar);
  Vigilancia v;
  v.tipos = 0;
  for (const std::string& s : solo) {
    if (s == "outputs") v.tipos |= T_SALIDAS;
    if (s == "inputs") v.tipos |= T_ENTRADAS;
    if (s == "analog") v.tipos |= T_ANALOGICA;
    if (s == "registers") v.tipos |= T_REGISTROS;
  }
  if (!v.tipos) v.tipos = T_SALIDAS | T_ENTRADAS | T_ANALOGICA;
  v.banda = banda;
  int64_t cuantos = cuenta >= 0 ? cuenta : cuenta_posicional;
  const int64_t inicio = tablero_ahora_ns();
  // --time 0 makes fin equal to inicio, so the first line is still printed and the loop ends at
  // its first check.
  const int64_t fin = ms >= 0 ? inicio + ms * 1000000LL : -1;
  v.origen = inicio;

  // The board as it is now, then each change after it; it stops, with exit 1, once the
  // board cannot be used (held by a stopped process, the file cut short).
  uint32_t antes = tablero_omitidos();
  uint32_t ultimo = tablero_ultimo_cambio();
  CambioTablero ahora;
  // Asks for what follows the number before the newest: with ultimo 41 it asks after 40. If no
  // entry comes back, the first line shows a board of zeros.
  if (tablero_cambios(&ahora, 1, ultimo ? ultimo - 1 : 0) != 1) memset(&ahora, 0, sizeof ahora);
  if (omitido(antes, "watch")) return 1;
  memcpy(v.analogica_dicha, ahora.analogica, sizeof v.analogica_dicha);
  // The entry carries the time of its own change; replacing it makes the first line read 0.000000.
  ahora.ns = inicio;
  fputs(linea_de(v, ahora).c_str(), stdout);
  fflush(stdout);
  int64_t lineas = 0;
  std::vector<CambioTablero> nuevos(256);
  while (!parar && (cuantos < 0 || lineas < cuantos)) {
    int32_t espera = 200;  // short enough to see Ctrl+C soon; a change wakes it at once
    if (fin >= 0) {
      int64_t resto = fin - tablero_ahora_ns();
      if (resto <= 0) break;
      // Rounded up to whole milliseconds: 1500000 ns waits 2 ms. Rounding down would turn the last
      // fraction into a wait of 0 and a busy loop.
      if (resto < 200000000LL) espera = static_cast<int32_t>((resto + 999999) / 1000000);
    }
    uint32_t nuevo = tablero_esperar_cambio(ultimo, espera);
    if (omitido(antes, "watch")) {
      fflush(stdout);
      return 1;
    }
    // The wait ran out without a change; going round again rechecks the signal flag and the
    // deadline.
    if (nuevo == ultimo) continue;
    uint32_t n;
    // Drains the log in batches of up to 256, so a backlog of 600 takes three reads, and a fourth
    // that returns 0 ends it.
    while (!parar &&
           (n = tablero_cambios(nuevos.data(), static_cast<uint32_t>(nuevos.size()), ultimo)) > 0) {
      for (uint32_t i = 0; i < n && (cuantos < 0 || lineas < cuantos); ++i) {
        std::string l = linea_de(v, nuevos[i]);
        if (l.empty()) continue;
        fputs(l.c_str(), stdout);
        ++lineas;
      }
      // Continues from the last entry received rather than from nuevo, as more changes may have
      // arrived during the draining.
      ultimo = nuevos[n - 1].numero;
      if (cuantos >= 0 && lineas >= cuantos) break;
    }
    fflush(stdout);
    if (omitido(antes, "watch")) return 1;
  }
  fflush(stdout);
  return 0;
}
