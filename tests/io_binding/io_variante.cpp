// SPDX-License-Identifier: MIT
// A small io library with only some entry points (CON_PORTOUT, CON_PORTIN, CON_RETENER), on the
// simulated board.
#include <cstdint>

#include "tablero.h"

#define EXPORTA extern "C" __attribute__((visibility("default")))

#if CON_PORTOUT
EXPORTA void PortOut(int32_t puerto, int32_t valor) {
  tablero_escribir(puerto, static_cast<uint8_t>(valor));
}
#endif
#if CON_PORTIN
EXPORTA int32_t PortIn(int32_t puerto) { return tablero_leer(puerto); }
#endif
EXPORTA int32_t IsDriverInstalled() { return 1; }
#if CON_RETENER
// Half of our pair: the binding must not use it (it would hold the board and never let go).
EXPORTA void RetenerTablero() { tablero_escribir(999, 1); }
#endif
