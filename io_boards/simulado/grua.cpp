// The virtual crane: three axes moved by the output latch, integrated over elapsed time
// whenever the board is touched, so no thread runs it and every process that shares the
// board advances the same crane. Positions and clocks come from the shared file: each is
// clamped where it is read, so a field set to anything never overflows.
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

inline int64_t limitar(int64_t p) { return p < 0 ? 0 : (p > RECORRIDO_NS ? RECORRIDO_NS : p); }

}  // namespace

int64_t grua_ahora(const EstadoTablero* e) {
  return e->reloj_manual ? e->reloj_manual_ns : memoria_reloj_ns();
}

int64_t grua_posicion(const EstadoTablero* e, int eje) { return limitar(e->pos[eje]); }

void grua_inicio(EstadoTablero* e) {
  for (int64_t& p : e->pos) p = RECORRIDO_NS / 2;
  e->ultimo_ns = grua_ahora(e);
}

void grua_avanzar(EstadoTablero* e) {
  if (!e->modelo_activo) return;
  int64_t ahora = grua_ahora(e);
  int64_t dt;
  if (__builtin_sub_overflow(ahora, e->ultimo_ns, &dt)) dt = 0;
  e->ultimo_ns = ahora;
  if (dt <= 0) return;
  if (dt > RECORRIDO_NS) dt = RECORRIDO_NS;  // any longer reaches the end all the same
  for (int i = 0; i < 3; ++i) {
    bool uno = (e->salidas & EJES[i].hacia_uno) != 0;
    bool cero = (e->salidas & EJES[i].hacia_cero) != 0;
    if (uno == cero) continue;  // stopped, or both lines on: the motor does not turn
    e->pos[i] = limitar(limitar(e->pos[i]) + (uno ? dt : -dt));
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
  return static_cast<uint8_t>((grua_posicion(e, EJE_GIRO) * 255 + RECORRIDO_NS / 2) / RECORRIDO_NS);
}
