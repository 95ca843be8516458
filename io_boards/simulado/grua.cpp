// The virtual crane: three axes moved by the output latch, integrated over elapsed time
// whenever the board is touched, so no thread runs it and every process that shares the
// board advances the same crane.
#include "estado_tablero.h"
#include "memoria_compartida.h"

namespace {

// Per axis: the output bit that moves it towards its 1 end, the one towards its 0 end,
// and the input bits of its limit switches at the 0 and at the 1 end.
struct Eje {
  uint8_t hacia_uno, hacia_cero, limite_cero, limite_uno;
};
const Eje EJES[3] = {
    {0x02, 0x01, 0x01, 0x02},  // turning: line 2 right, line 1 left; inputs 1 (left), 2 (right)
    {0x04, 0x08, 0x08, 0x04},  // rope: line 3 out, line 4 in; inputs 4 (high), 3 (low)
    {0x20, 0x10, 0x20, 0x10},  // rail: line 6 forward, line 5 back; inputs 6 (rear), 5 (front)
};

}  // namespace

int64_t grua_ahora(const EstadoTablero* e) {
  return e->reloj_manual ? e->reloj_manual_ns : memoria_reloj_ns();
}

void grua_inicio(EstadoTablero* e) {
  for (int64_t& p : e->pos) p = RECORRIDO_NS / 2;
  e->ultimo_ns = grua_ahora(e);
}

namespace {

// Moves each driven axis by dt nanoseconds, stopping at its ends.
void mover(EstadoTablero* e, int64_t dt) {
  for (int i = 0; i < 3; ++i) {
    bool uno = (e->salidas & EJES[i].hacia_uno) != 0;
    bool cero = (e->salidas & EJES[i].hacia_cero) != 0;
    if (uno == cero) continue;  // stopped, or both lines on: the motor does not turn
    int64_t p = e->pos[i] + (uno ? dt : -dt);
    e->pos[i] = p < 0 ? 0 : (p > RECORRIDO_NS ? RECORRIDO_NS : p);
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
    int64_t p = e->pos[i];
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
  if (ahora <= e->ultimo_ns) {
    e->ultimo_ns = ahora;
    return;
  }
  // Step from one model event to the next, so each limit and each step of channel 1 is
  // logged at the time it happened, not when somebody looked.
  while (e->ultimo_ns < ahora) {
    int64_t resto = ahora - e->ultimo_ns;
    int64_t paso = grua_proximo(e);
    if (paso < 0 || paso > resto) {
      mover(e, resto);
      e->ultimo_ns = ahora;
      break;
    }
    mover(e, paso);
    e->ultimo_ns += paso;
    if (!traza_sencilla) cambio_comprobar(e, cambio_ns_de_modelo(e, e->ultimo_ns), false);
  }
}

uint8_t grua_limites(const EstadoTablero* e) {
  uint8_t b = 0;
  for (int i = 0; i < 3; ++i) {
    if (e->pos[i] <= 0) b |= EJES[i].limite_cero;
    if (e->pos[i] >= RECORRIDO_NS) b |= EJES[i].limite_uno;
  }
  return b;
}

uint8_t grua_angulo(const EstadoTablero* e) {
  return static_cast<uint8_t>((e->pos[EJE_GIRO] * 255 + RECORRIDO_NS / 2) / RECORRIDO_NS);
}
