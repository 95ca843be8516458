// SPDX-License-Identifier: MIT
// The board's register sequences on the parallel port, and the scaling to volts.
// Each binds io first and holds cerrojo_tablero for its whole length. While io is unbound,
// or lacks PortOut/PortIn, no call goes through an empty slot: the write does nothing and
// the reads give 0 (no input active, 0 V).
#pragma once

#include <cstdint>

#include "primitivas_talda.h"  // VE_INT is also an export

enum : int32_t {
  PUERTO_DATOS = 888,    // 0x378
  PUERTO_ESTADO = 889,   // 0x379
  PUERTO_CONTROL = 890,  // 0x37A
};

// Output-latch write: control 7, then the low 8 bits of valor on the data register.
void SALIDA_DIGITAL(int32_t valor);
// n such writes (n <= 8), one after another, as one sequence.
void SALIDAS_DIGITALES(const int32_t* valores, int32_t n);

// Analog read of the channel picked by `mascara` (written as it comes): 0..255.
int32_t leer_entrada_analogica_num(int32_t mascara);

// The four channels (masks 1, 2, 4, 8, in that order), each read as above: 0..255 each.
void leer_entradas_analogicas(int32_t crudos[4]);

// The analog read scaled to whole volts: (raw * 5) / 256, 0..4.
int32_t tension_de_entrada_analogica(int32_t mascara);

// (raw * 5) / 256 alone.
int32_t voltios_de(int32_t crudo);
