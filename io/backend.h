// SPDX-License-Identifier: MIT
// What libio.so's (io.dll's) thirteen entry points run on: the board chosen once per
// process, at first use, by the IO_BOARD setting (unset or "sim": the simulated board;
// unix:PATH, fd:N, pipe:NAME or a serial device: a board server at the end of a stream,
// flujo/; a device such as /dev/parport0: that real port through ppdev). The choice is said once
// on standard error. A board that cannot be used behaves as an absent board: writes do
// nothing, reads give what an absent board gives, and instalado() is 0.
#pragma once

#include <cstdint>

struct BackendIO {
  void (*escribir)(int32_t puerto, uint8_t valor);
  uint8_t (*leer)(int32_t puerto);
  int32_t (*instalado)();
  // Hold the board for one register sequence and let it go (RetenerTablero and
  // SoltarTablero); null where other processes cannot get between the accesses anyway.
  void (*retener)();
  void (*soltar)();
  // A whole register sequence in one call (PortLote): n operations as the board-stream
  // protocol encodes them, the values read out in order; null where running the accesses
  // one by one under the hold is as good (the simulated board, ppdev).
  int32_t (*lote)(const uint8_t* operaciones, int32_t n, uint8_t* leidos);
};

const BackendIO* io_backend();
