// SPDX-License-Identifier: MIT
// The virtual crane: three axes moved by the output latch, integrated over elapsed time
// whenever the board is touched, so no thread runs it and every process that shares the
// board advances the same crane. Positions and clocks come from the shared file: each is
// clamped where it is read, so a field set to anything never overflows.
#include "estado_tablero.h"
#include "memoria_compartida.h"
#include "vista_tablero.h"

int64_t grua_ahora(EstadoTablero* e) {
  return e->reloj_manual ? e->reloj_manual_ns : reloj_tablero(e);
}

void grua_inicio(EstadoTablero* e) {
  for (int64_t& p : e->pos) p = RECORRIDO_NS / 2;
  e->ultimo_ns = grua_ahora(e);
}

namespace {

// Moves each driven axis by dt nanoseconds, stopping at its ends (a longer step than a
// whole travel reaches the end all the same, and cannot overflow).
void mover(EstadoTablero* e, int64_t dt) {
  if (dt <= 0) return;
  if (dt > RECORRIDO_NS) dt = RECORRIDO_NS;
  for (int i = 0; i < 3; ++i) {
    bool uno = (e->salidas & EJES[i].hacia_uno) != 0;
    bool cero = (e->salidas & EJES[i].hacia_cero) != 0;
    if (uno == cero) continue;  // stopped, or both lines on: the motor does not turn
    e->pos[i] = grua_limitar(grua_limitar(e->pos[i]) + (uno ? dt : -dt));
  }
}

int64_t menor(int64_t a, int64_t b) { return a < 0 ? b : (b < 0 ? a : (a < b ? a : b)); }

}  // namespace

int64_t grua_proximo(const EstadoTablero* e) {
  if (!e->modelo_activo) return -1;
  int64_t t = -1;
  for (int i = 0; i < 3; ++i) {
    bool uno = (e->salidas & EJES[i].hacia_uno) != 0;
    bool cero = (e->salidas & EJES[i].hacia_cero) != 0;
    if (uno == cero) continue;
    int64_t p = grua_posicion(e, i);
    if (uno ? p >= RECORRIDO_NS : p <= 0) continue;  // driven on against its end
    // Leaving an end releases its limit at once; else the end is the next step.
    if (p == 0 || p == RECORRIDO_NS)
      t = menor(t, 1);
    else
      t = menor(t, uno ? RECORRIDO_NS - p : p);
    if (i != EJE_GIRO) continue;
    // Channel 1 is round(p * 255 / R): the next position where it reads one more or less.
    const int64_t R = RECORRIDO_NS;
    int64_t v = (p * 255 + R / 2) / R;
    if (uno && v < 255) {
      int64_t x = (v + 1) * R - R / 2;
      t = menor(t, (x + 254) / 255 - p);
    } else if (!uno && v > 0) {
      int64_t x = v * R - R / 2;
      t = menor(t, p - (x - 1) / 255);
    }
  }
  return t;
}

void grua_avanzar(EstadoTablero* e) {
  if (e->modelo_activo) grua_avanzar_a(e, grua_ahora(e));
}

void grua_avanzar_a(EstadoTablero* e, int64_t ahora) {
  if (!e->modelo_activo) return;
  int64_t resto;
  if (__builtin_sub_overflow(ahora, e->ultimo_ns, &resto) || resto <= 0) {
    e->ultimo_ns = ahora;
    return;
  }
  // Step from one model event to the next, so each limit and each step of channel 1 is
  // logged at the time it happened, not when somebody looked. Each axis has at most 257
  // events on its way to an end and none after it, so the walk is short whatever the gap.
  while (resto > 0) {
    int64_t paso = grua_proximo(e);
    if (paso <= 0 || paso > resto) {
      mover(e, resto);
      break;
    }
    mover(e, paso);
    e->ultimo_ns += paso;  // stays below ahora: paso <= resto
    resto -= paso;
    if (!traza_sencilla) cambio_comprobar(e, cambio_ns_de_modelo(e, e->ultimo_ns), false);
  }
  e->ultimo_ns = ahora;
}
