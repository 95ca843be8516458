// SPDX-License-Identifier: MIT
// The check of each kind of expectation against a run's change log and port trace: what
// passed, when, the evidence, and the windows of time it looked at.
#include "juicios.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>

#include "convencion.h"
#include "proceso.h"
#include "traduccion.h"

namespace {

// Windows past this count are dropped by juicio_ventana, while the verdict and the evidence still
// cover the whole run: 60 overlaps leave 50 windows but are reported as 60.
constexpr size_t VENTANAS_MAXIMO = 50;

// Lines and inputs are numbered from 1, so n must lie in 1 to 8: n = 0 would shift by a negative
// amount. With byte 0x05, n = 3 shifts by 2 and gives true, n = 2 gives false.
bool bit(uint8_t byte, int32_t n) { return (byte >> (n - 1)) & 1; }

// Moments input n goes active after the start (a level held from the start is no edge).
std::vector<int64_t> flancos_entrada(const Registro& r, int32_t n) {
  std::vector<int64_t> v;
  // Begins at 1 because each state is compared with the one before it. The log holds whole board
  // states, so a change in another input or in an output adds an entry but no edge here.
  for (size_t i = 1; i < r.cambios.size(); ++i)
    if (bit(r.cambios[i].entradas, n) && !bit(r.cambios[i - 1].entradas, n))
      v.push_back(r.cambios[i].ns);
  return v;
}

void agregar(Resultado* x, int64_t desde, int64_t hasta, bool bien) {
  juicio_ventana(x, desde, hasta, bien);
}

// When, from ta up to limite, e.salida first stands as e.enciende asks (ta itself if it
// already does at ta); -1 when it never does in time.
int64_t primera_reaccion(const Expectativa& e, const Registro& r, int64_t ta, int64_t limite) {
  // Relies on the log being in time order. With changes at 0 s (off), 1 s (on) and 5 s (off) and
  // ta = 2 s, the entry at 0 s is skipped because the next one is not after ta. The entry at 1 s
  // is the state in force, so the answer is max(1 s, 2 s) = 2 s, a delay of zero.
  for (size_t i = 0; i < r.cambios.size(); ++i) {
    const CambioTablero& c = r.cambios[i];
    // The state holding at ta is the last change at or before it.
    bool vigente = c.ns >= ta || i + 1 == r.cambios.size() || r.cambios[i + 1].ns > ta;
    if (!vigente) continue;
    // A change exactly at limite still counts as in time. The state in force at ta has an earlier
    // time, so it gets past this test whenever limite is not before ta.
    if (c.ns > limite) break;
    if (bit(c.salidas, e.salida) == e.enciende) return std::max(c.ns, ta);
  }
  return -1;
}

// Moments `s` becomes true after the start.
std::vector<int64_t> momentos(const Registro& r, const Suceso& s) {
  std::vector<int64_t> v;
  for (size_t i = 1; i < r.cambios.size(); ++i) {
    uint8_t a = s.es_salida ? r.cambios[i - 1].salidas : r.cambios[i - 1].entradas;
    uint8_t b = s.es_salida ? r.cambios[i].salidas : r.cambios[i].entradas;
    if (bit(b, s.cual) == s.nivel && bit(a, s.cual) != s.nivel) v.push_back(r.cambios[i].ns);
  }
  return v;
}

std::string describir_suceso(const Suceso& s) {
  if (s.es_salida)
    return std::string(_("line ")) + std::to_string(s.cual) + (s.nivel ? _(" on") : _(" off"));
  return std::string(_("input ")) + std::to_string(s.cual) +
         (s.nivel ? _(" active") : _(" inactive"));
}

// When, after `desde` and before `hasta`, e.salida stops standing as e.enciende asks; -1
// when it holds all that time.
int64_t vuelta(const Expectativa& e, const Registro& r, int64_t desde, int64_t hasta) {
  // Both ends are excluded. The entry at desde is the reaction itself, and a change at hasta comes
  // when the cause is already over, so letting go at that instant is allowed. When hasta is not
  // after desde there is nothing to hold and the answer is -1.
  for (const CambioTablero& c : r.cambios) {
    if (c.ns <= desde) continue;
    if (c.ns >= hasta) break;
    if (bit(c.salidas, e.salida) != e.enciende) return c.ns;
  }
  return -1;
}

// One cause (an input going active, a channel reaching its level) at each of `causas`, that
// lasts up to the matching time of `fines`: each time, within plazo the line must stand as
// asked and stay so while the cause lasts (or for e.mantener_ns when the scenario sets it).
// `causa` says one cause for the evidence ("input 1 went active").
void reaccion_y_aguante(const Expectativa& e, const Registro& r, const std::vector<int64_t>& causas,
                        const std::vector<int64_t>& fines, const std::string& causa,
                        const std::string& cuantas, Resultado* x) {
  // Needs at least one cause, since the passing branch reads causas.back(), and a fines as long as
  // causas, since they are paired by index. Both callers return early when they find no cause and
  // push one end for each.
  x->paso = true;
  int32_t fallos = 0;
  std::string primera_falta;
  int64_t peor = -1;
  const std::string linea = std::string(_(", line ")) + std::to_string(e.salida);
  for (size_t i = 0; i < causas.size(); ++i) {
    // Example: cause at 1 s lasting until 3 s, plazo 0.5 s. A line that goes on at 1.2 s gives
    // hecho = 1.2 s; if it stays on until 3 s the cause passes with a delay of 0.2 s. If it drops
    // at 2 s, vuelve is 2 s and the cause fails, though the reaction was in time.
    int64_t ta = causas[i];
    int64_t limite = ta + e.plazo_ns;
    int64_t hecho = primera_reaccion(e, r, ta, limite);
    // A blink is no reaction: what it did must last.
    // What it does once told to stop (switching all off) is no longer judged here.
    int64_t hasta = std::min(e.mantener_ns > 0 ? hecho + e.mantener_ns : fines[i],
                             r.parado ? r.parado_ns : r.fin_ns);
    // With no reaction hecho is -1, and the hasta worked out from it means nothing, so vuelta must
    // not be asked. Below, vuelve >= 0 therefore tells "reacted but let go" from "did not react in
    // time".
    int64_t vuelve = hecho >= 0 ? vuelta(e, r, hecho, hasta) : -1;
    if (hecho >= 0 && vuelve < 0) {
      // The reaction may be at ta itself when the line already stood as asked; the extra
      // nanosecond keeps the window from being empty.
      agregar(x, ta, std::max(hecho, ta + 1), true);
      peor = std::max(peor, hecho - ta);
      continue;
    }
    ++fallos;
    agregar(x, ta, vuelve >= 0 ? std::max(vuelve, ta + 1) : limite, false);
    // The evidence and the decisive moment come from the first failing cause; later ones add to
    // the count and get their own windows.
    if (!primera_falta.empty()) continue;
    x->ns = vuelve >= 0 ? vuelve : limite;
    if (vuelve >= 0)
      primera_falta = causa + _(" at ") + texto_segundos(ta) + linea +
                      (e.enciende ? _(" on at ") : _(" off at ")) + texto_segundos(hecho) +
                      _(" but back ") + (e.enciende ? _("off") : _("on")) + _(" at ") +
                      texto_segundos(vuelve) +
                      (e.mantener_ns > 0
                           ? std::string(_(" (expected to hold ")) + texto_segundos(e.mantener_ns) +
                                 ")"
                           : std::string(_(" (expected to hold while it lasted, until ")) +
                                 texto_segundos(hasta) + ")");
    else
      primera_falta = causa + _(" at ") + texto_segundos(ta) + linea +
                      (e.enciende ? _(" still off at ") : _(" still on at ")) +
                      texto_segundos(limite) +
                      (limite > r.fin_ns ? std::string(_(" (the run ended at ")) +
                                               texto_segundos(r.fin_ns) + _(" with it on)")
                                         : "");
  }
  if (fallos) {
    x->paso = false;
    x->evidencia = primera_falta + " (" + std::to_string(fallos) + _(" of ") +
                   std::to_string(causas.size()) + ")";
  } else {
    x->evidencia = cuantas + linea +
                   (e.enciende ? _(" on after at most ") : _(" off after at most ")) +
                   texto_segundos(peor) + _(", and held");
    // A pass has no single decisive moment, so the last cause is given. The evidence carries peor,
    // the slowest of the reactions.
    x->ns = causas.back();
  }
}

}  // namespace

// Reads cambios[0], so the log must hold at least the starting state. An input already active
// there counts as an activation at 0, put in front to keep the causes in time order;
// flancos_entrada alone leaves it out.
void juzgar_reaccion(const Expectativa& e, const Registro& r, Resultado* x) {
  std::vector<int64_t> flancos = flancos_entrada(r, e.entrada);
  if (bit(r.cambios[0].entradas, e.entrada)) flancos.insert(flancos.begin(), 0);
  if (flancos.empty()) {
    x->paso = false;
    x->evidencia = std::string(_("input ")) + std::to_string(e.entrada) +
                   _(" never went active: nothing to react to");
    return;
  }
  // Each activation lasts until the input goes inactive again.
  std::vector<int64_t> fines;
  for (int64_t ta : flancos) {
    // An activation that does not end in the log lasts until the end of the run, so the line must
    // hold until then unless mantener_ns sets another length.
    int64_t fin = r.fin_ns;
    for (const CambioTablero& c : r.cambios)
      if (c.ns > ta && !bit(c.entradas, e.entrada)) {
        fin = c.ns;
        break;
      }
    fines.push_back(fin);
  }
  reaccion_y_aguante(e, r, flancos, fines,
                     std::string(_("input ")) + std::to_string(e.entrada) + _(" went active"),
                     std::to_string(flancos.size()) + _(" activations of input ") +
                         std::to_string(e.entrada),
                     x);
}

void juzgar_nunca_juntas(const Expectativa& e, const Registro& r, Resultado* x) {
  x->paso = true;
  // desde is the start of the overlap now open, or -1 when there is none. Further changes while
  // both lines stay on do not count again: on together at 2 s, an input change at 3 s, apart at 4
  // s is one overlap with the window 2 s to 4 s.
  int64_t desde = -1;
  int32_t veces = 0;
  for (size_t i = 0; i < r.cambios.size(); ++i) {
    bool juntas = bit(r.cambios[i].salidas, e.salida) && bit(r.cambios[i].salidas, e.salida_b);
    if (juntas && desde < 0) {
      desde = r.cambios[i].ns;
      if (veces++ == 0) {
        x->ns = desde;
        x->evidencia = std::string(_("lines ")) + std::to_string(e.salida) + _(" and ") +
                       std::to_string(e.salida_b) + _(" on together at ") + texto_segundos(desde) +
                       " (" + cli_byte(r.cambios[i].salidas) + ")";
      }
    } else if (!juntas && desde >= 0) {
      agregar(x, desde, std::max(r.cambios[i].ns, desde + 1), false);
      desde = -1;
    }
  }
  // An overlap still open after the last change has no entry to close it, so the end of the run
  // does.
  if (desde >= 0) agregar(x, desde, std::max(r.fin_ns, desde + 1), false);
  if (veces) {
    x->paso = false;
    x->evidencia += " (" + std::to_string(veces) + _(" times)");
  } else {
    x->evidencia = std::string(_("never on together in ")) + std::to_string(r.cambios.size()) +
                   _(" board changes");
    agregar(x, 0, r.fin_ns, true);
  }
}

void juzgar_alcanza(const Expectativa& e, const Registro& r, Resultado* x) {
  std::vector<int64_t> f = flancos_entrada(r, e.entrada);
  // k must be at least 1, because f[k - 1] is the k-th activation. With veces = 3 and edges at 1,
  // 2 and 4 s, a plazo of 5 s passes at 4 s; a plazo of 3 s fails with 2 counted. An input held
  // active from the start adds nothing to the count.
  size_t k = size_t(e.veces);
  if (f.size() >= k && f[k - 1] <= e.plazo_ns) {
    x->paso = true;
    x->ns = f[k - 1];
    x->evidencia = std::string(_("input ")) + std::to_string(e.entrada) + _(" went active") +
                   (k > 1 ? " " + std::to_string(k) + _(" times, the last") : std::string()) +
                   _(" at ") + texto_segundos(f[k - 1]);
    agregar(x, 0, std::max<int64_t>(f[k - 1], 1), true);
  } else {
    size_t antes = size_t(std::count_if(f.begin(), f.end(),
                                        [&](int64_t t) { return t <= e.plazo_ns; }));
    x->paso = false;
    x->ns = e.plazo_ns;
    x->evidencia = std::string(_("input ")) + std::to_string(e.entrada) + _(" went active ") +
                   std::to_string(antes) + _(" times before ") + texto_segundos(e.plazo_ns) +
                   _(", expected ") + std::to_string(k);
    if (e.plazo_ns > r.fin_ns)
      x->evidencia += std::string(_("; the run ended at ")) + texto_segundos(r.fin_ns);
    agregar(x, 0, std::min(e.plazo_ns, std::max<int64_t>(r.fin_ns, 1)), false);
  }
}

void juzgar_apagado_final(const Expectativa& e, const Registro& r, Resultado* x) {
  uint8_t s = r.cambios.back().salidas;
  // Lines outside mascara may stay on without failing: salidas 0x05 with mascara 0x03 gives 0x01
  // and fails, with mascara 0x02 it gives 0 and passes.
  x->paso = (s & e.mascara) == 0;
  x->ns = r.fin_ns;
  x->evidencia = std::string(_("outputs at the end: ")) + cli_byte(s);
  // The stretch since the outputs last changed shows what the board was left with.
  int64_t desde = r.cambios.back().ns;
  for (size_t i = r.cambios.size(); i-- > 1;)
    if (r.cambios[i].salidas != r.cambios[i - 1].salidas) {
      desde = r.cambios[i].ns;
      break;
    }
  // Widens the window to at least a fiftieth of the run, so that a late switch-off can still be
  // seen: in a 10 s run whose outputs last changed at 9.95 s, it starts at 9.8 s.
  desde = std::min(desde, r.fin_ns - std::max<int64_t>(r.fin_ns / 50, 1));
  agregar(x, std::max<int64_t>(desde, 0), r.fin_ns, x->paso);
}

void juzgar_sale(const Expectativa& e, const Registro& r, Resultado* x) {
  // All of these must hold: it started, was not stopped by the checker, ended by exiting, and did
  // so with the expected status in time. The evidence below tests the launch error and the stop
  // first, because r.fin describes an ending of the program's own.
  x->paso = r.error_lanzar.empty() && !r.parado && r.fin.termino && r.fin.salio &&
            r.fin.estado == e.estado && r.fin.ns <= e.plazo_ns;
  x->ns = r.fin.termino ? r.fin.ns : r.fin_ns;
  if (!r.error_lanzar.empty())
    x->evidencia = r.error_lanzar;
  else if (r.parado)
    x->evidencia = std::string(_("still running at ")) + texto_segundos(r.fin_ns) + _(", stopped");
  else
    x->evidencia = proceso_describir_fin(r.fin) + _(" at ") + texto_segundos(r.fin.ns);
  if (!x->paso)
    x->evidencia += std::string(_("; expected status ")) + std::to_string(e.estado) + _(" by ") +
                    texto_segundos(e.plazo_ns);
  agregar(x, 0, std::max<int64_t>(std::min(x->ns, e.plazo_ns), 1), x->paso);
}

void juzgar_ritmo(const Expectativa& e, const Registro& r, Resultado* x) {
  // Accesses per 100 ms, a repeated run spread evenly over its span, then the busiest
  // second (ten slots in a row).
  constexpr int64_t RANURA = NS_POR_S / 10;
  // Sized from the later of the run's end and the last access record, so accesses logged after
  // fin_ns have slots too. The spare slots keep n at 2 or more, and the indices below are clamped
  // to n - 1.
  size_t n = size_t(
      std::max<int64_t>(r.fin_ns, r.accesos.empty() ? 0 : r.accesos.back().ns_ultimo) / RANURA + 2);
  std::vector<double> ranuras(n, 0.0);
  double total = 0;
  for (const AccesoPuerto& a : r.accesos) {
    // One record stands for its first access plus its repetitions. With repeticiones = 99 from
    // 0.05 s to 0.95 s, 100 accesses fall on slots 0 to 9, ten in each.
    double veces = 1.0 + a.repeticiones;
    total += veces;
    int64_t desde = std::max<int64_t>(a.ns, 0), hasta = std::max<int64_t>(a.ns_ultimo, desde);
    size_t i0 = std::min(size_t(desde / RANURA), n - 1),
           i1 = std::min(size_t(hasta / RANURA), n - 1);
    for (size_t i = i0; i <= i1; ++i) ranuras[i] += veces / double(i1 - i0 + 1);
  }
  double peor = 0;
  size_t donde = 0;
  for (size_t i = 0; i < n; ++i) {
    double s = 0;
    for (size_t j = i; j < std::min(n, i + 10); ++j) s += ranuras[j];
    // The strict comparison keeps the earliest of equally busy seconds. Starts less than ten slots
    // from the end add up what is left.
    if (s > peor) {
      peor = s;
      donde = i;
    }
  }
  // The shares are fractions (100 accesses over 3 slots add 33.33 to each), so the sum may land
  // slightly off a whole number. Half an access of slack keeps rounding from failing a program
  // exactly at the maximum.
  x->paso = peor <= double(e.maximo) + 0.5;
  char t[160];
  std::snprintf(t, sizeof t,
                _("at most %.0f port accesses in one second (from %s), %.0f in all; allowed %d"),
                peor, texto_segundos(int64_t(donde) * RANURA).c_str(), total, e.maximo);
  x->evidencia = t;
  x->ns = int64_t(donde) * RANURA;
  if (x->paso)
    agregar(x, 0, std::max<int64_t>(r.fin_ns, 1), true);
  else
    agregar(x, x->ns, x->ns + NS_POR_S, false);
}

void juzgar_encendida(const Expectativa& e, const Registro& r, Resultado* x) {
  // Judges the first stretch with the line on and ignores later ones; a line already on in the
  // first entry starts it there. on and off stay -1 until found.
  int64_t on = -1, off = -1;
  for (size_t i = 0; i < r.cambios.size(); ++i) {
    bool b = bit(r.cambios[i].salidas, e.salida);
    if (b && on < 0) on = r.cambios[i].ns;
    if (!b && on >= 0) {
      off = r.cambios[i].ns;
      break;
    }
  }
  if (on < 0) {
    x->paso = false;
    x->evidencia = std::string(_("line ")) + std::to_string(e.salida) + _(" never went on");
    return;
  }
  bool abierta = off < 0;
  if (abierta) off = r.fin_ns;
  int64_t largo = off - on;
  // A stretch cut by the end of the run fails whatever its length, since its real length is
  // unknown. With limits of 3 s and 3.2 s, on at 2 s and off at 5.1 s gives 3.1 s and passes.
  x->paso = !abierta && largo >= e.minimo_ns && largo <= e.maximo_ns;
  x->ns = off;
  x->evidencia = std::string(_("line ")) + std::to_string(e.salida) + _(" on from ") +
                 texto_segundos(on) +
                 (abierta ? std::string(_(" and still on at the end, "))
                          : std::string(_(" to ")) + texto_segundos(off) + ", ") +
                 texto_segundos(largo) + _("; expected ") + texto_segundos(e.minimo_ns) +
                 _(" to ") + texto_segundos(e.maximo_ns);
  agregar(x, on, std::max(off, on + 1), x->paso);
}

void juzgar_nada_antes(const Expectativa& e, const Registro& r, Resultado* x) {
  int64_t limite = e.plazo_ns;
  std::string hasta = texto_segundos(limite);
  // A positive entrada replaces the fixed time with that input's first activation; if there is
  // none, the whole run must stay without those outputs.
  if (e.entrada > 0) {
    std::vector<int64_t> f = flancos_entrada(r, e.entrada);
    limite = f.empty() ? r.fin_ns : f[0];
    hasta = f.empty() ? std::string(_("the end (input ")) + std::to_string(e.entrada) +
                            _(" never went active)")
                      : std::string(_("input ")) + std::to_string(e.entrada) +
                            _(" went active at ") + texto_segundos(limite);
  }
  x->paso = true;
  x->ns = limite;
  for (const CambioTablero& c : r.cambios) {
    // The limit itself is excluded, so an output that goes on in the same entry as the input's
    // activation is not too early. The starting state is tested like the others.
    if (c.ns >= limite) break;
    if (c.salidas & e.mascara) {
      x->paso = false;
      x->ns = c.ns;
      x->evidencia = std::string(_("outputs ")) + cli_byte(c.salidas) + _(" at ") +
                     texto_segundos(c.ns) + _(", before ") + hasta;
      agregar(x, c.ns, std::max(limite, c.ns + 1), false);
      return;
    }
  }
  x->evidencia = std::string(_("no output on before ")) + hasta;
  agregar(x, 0, std::max<int64_t>(limite, 1), true);
}

void juzgar_orden(const Expectativa& e, const Registro& r, Resultado* x) {
  std::vector<int64_t> a = momentos(r, e.primero), b = momentos(r, e.despues);
  std::string na = describir_suceso(e.primero), nb = describir_suceso(e.despues);
  if (a.empty() || b.empty()) {
    x->paso = false;
    x->evidencia = (a.empty() ? na : nb) + _(": never happened");
    return;
  }
  // Compares first occurrences, and strictly: two events logged at the same instant fail. Later
  // repetitions of either do not matter.
  x->paso = a[0] < b[0];
  x->ns = std::max(a[0], b[0]);
  x->evidencia = na + _(" first at ") + texto_segundos(a[0]) + ", " + nb + _(" first at ") +
                 texto_segundos(b[0]);
  agregar(x, std::min(a[0], b[0]), std::max(x->ns, std::min(a[0], b[0]) + 1), x->paso);
}

void juzgar_estado_en(const Expectativa& e, const Registro& r, Resultado* x) {
  x->ns = e.plazo_ns;
  // Keeps the last state at or before plazo_ns, starting from the first entry, so the log must not
  // be empty.
  uint8_t s = r.cambios[0].salidas;
  for (const CambioTablero& c : r.cambios) {
    if (c.ns > e.plazo_ns) break;
    s = c.salidas;
  }
  x->paso = (s & e.encendidas) == e.encendidas && (s & e.apagadas) == 0;
  x->evidencia = std::string(_("outputs at ")) + texto_segundos(e.plazo_ns) + ": " + cli_byte(s) +
                 _("; expected on ") + cli_byte(e.encendidas) + _(", off ") + cli_byte(e.apagadas);
  // After its end the board stays as the program left it.
  if (e.plazo_ns > r.fin_ns)
    x->evidencia += std::string(_(" (the run ended at ")) + texto_segundos(r.fin_ns) + ")";
  agregar(x, std::max<int64_t>(e.plazo_ns - NS_POR_S / 20, 0), e.plazo_ns + 1, x->paso);
}

void juzgar_umbral(const Expectativa& e, const Registro& r, Resultado* x) {
  std::vector<int64_t> cruces, fines;
  int32_t k = e.canal - 1;
  // A crossing needs one entry below the level followed by one at or above it, so a channel that
  // starts at or above it gives none until it has fallen and risen again. With umbral 500,
  // readings 480, 500, 510, 490, 505 give two crossings.
  for (size_t i = 1; i < r.cambios.size(); ++i)
    if (r.cambios[i].analogica[k] >= e.umbral && r.cambios[i - 1].analogica[k] < e.umbral)
      cruces.push_back(r.cambios[i].ns);
  if (cruces.empty()) {
    x->paso = false;
    x->evidencia = std::string(_("channel ")) + std::to_string(e.canal) + _(" never reached ") +
                   std::to_string(e.umbral);
    return;
  }
  // Each crossing lasts until the channel falls below the level again.
  for (int64_t ta : cruces) {
    int64_t fin = r.fin_ns;
    for (const CambioTablero& c : r.cambios)
      if (c.ns > ta && c.analogica[k] < e.umbral) {
        fin = c.ns;
        break;
      }
    fines.push_back(fin);
  }
  std::string canal = std::string(_("channel ")) + std::to_string(e.canal) + _(" reached ") +
                      std::to_string(e.umbral);
  reaccion_y_aguante(e, r, cruces, fines, canal,
                     std::to_string(cruces.size()) + _(" times channel ") +
                         std::to_string(e.canal) + _(" reached ") + std::to_string(e.umbral),
                     x);
}

void juicio_ventana(Resultado* x, int64_t desde, int64_t hasta, bool bien) {
  if (x->ventanas.size() < VENTANAS_MAXIMO) x->ventanas.push_back(Ventana{desde, hasta, bien});
}

std::string texto_segundos(int64_t ns) {
  char t[48];
  // Rounds to milliseconds: 1234567890 ns reads "1.235 s". Times less than a millisecond apart can
  // therefore look equal in the evidence although the checks compare them in nanoseconds.
  std::snprintf(t, sizeof t, "%.3f s", double(ns) / 1e9);
  return t;
}
