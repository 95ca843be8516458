// SPDX-License-Identifier: MIT
// The board as a program sees it, worked out from its state with the lock held: the
// crane's limits and angle, the inputs, the analog channels and the status register.
// Inline: every access and every check for a change of the log needs them.
#pragma once

#include <cstdint>

#include "estado_tablero.h"

// Per crane axis: the output bit that moves it towards its 1 end, the one towards its 0
// end, and the input bits of its limit switches at the 0 and at the 1 end.
struct Eje {
  uint8_t hacia_uno, hacia_cero, limite_cero, limite_uno;
};
constexpr Eje EJES[3] = {
    {0x02, 0x01, 0x01, 0x02},  // turning: line 2 right, line 1 left; inputs 1 (left), 2 (right)
    {0x04, 0x08, 0x08, 0x04},  // rope: line 3 out, line 4 in; inputs 4 (high), 3 (low)
    {0x20, 0x10, 0x20, 0x10},  // rail: line 6 forward, line 5 back; inputs 6 (rear), 5 (front)
};

inline int64_t grua_limitar(int64_t p) { return p < 0 ? 0 : (p > RECORRIDO_NS ? RECORRIDO_NS : p); }

// pos[eje] as read, clamped to 0..RECORRIDO_NS.
inline int64_t grua_posicion(const EstadoTablero* e, int eje) { return grua_limitar(e->pos[eje]); }

// An axis as a fraction of its travel, 0..1.
inline float grua_fraccion(const EstadoTablero* e, int eje) {
  return static_cast<float>(static_cast<double>(grua_posicion(e, eje)) * (1.0 / RECORRIDO_NS));
}

// Inputs 1..6 from the axes.
inline uint8_t grua_limites(const EstadoTablero* e) {
  uint8_t b = 0;
  for (int i = 0; i < 3; ++i) {
    if (e->pos[i] <= 0) b |= EJES[i].limite_cero;
    if (e->pos[i] >= RECORRIDO_NS) b |= EJES[i].limite_uno;
  }
  return b;
}

// Analog channel 1: 0 left .. 255 right.
inline uint8_t grua_angulo(const EstadoTablero* e) {
  return static_cast<uint8_t>((grua_posicion(e, EJE_GIRO) * 255 + RECORRIDO_NS / 2) / RECORRIDO_NS);
}

inline uint8_t entradas_vistas(const EstadoTablero* e) {
  uint8_t b = e->entradas;
  if (e->modelo_activo) b = static_cast<uint8_t>((b & 0xC0) | grua_limites(e));
  return static_cast<uint8_t>((b & ~e->forzadas_mascara) |
                              (e->forzadas_valor & e->forzadas_mascara));
}

inline uint8_t analogica_vista(const EstadoTablero* e, int canal) {  // canal 0..3
  if (canal == 0 && e->modelo_activo) return grua_angulo(e);
  return e->analogica[canal];
}

// What a status read gives now, the inputs as shown already worked out.
inline uint8_t estado_con(const EstadoTablero* e, uint8_t ent) {
  int c = e->control & 0x0F;
  if (e->estado_forzado[c] >= 0) return static_cast<uint8_t>(e->estado_forzado[c]);
  switch (c) {
    case 3: return static_cast<uint8_t>((~ent & 0x0F) << 3);
    case 1: return static_cast<uint8_t>((~(ent >> 4) & 0x0F) << 3);
    case 2: return static_cast<uint8_t>((e->convertido & 0x0F) << 3);
    case 0: return static_cast<uint8_t>((e->convertido >> 4) << 3);
    default: return 0x78;
  }
}

inline uint8_t estado_visto(const EstadoTablero* e) { return estado_con(e, entradas_vistas(e)); }
