// What libio.so's (io.dll's) thirteen entry points run on: the board chosen once per
// process, at first use, by the IO_BOARD setting (unset or "sim": the simulated board;
// a device such as /dev/parport0: that real port through ppdev). The choice is said once
// on standard error. A board that cannot be used behaves as an absent board: writes do
// nothing, reads give what an absent board gives, and instalado() is 0.
#pragma once

#include <cstdint>

struct BackendIO {
  void (*escribir)(int32_t puerto, uint8_t valor);
  uint8_t (*leer)(int32_t puerto);
  int32_t (*instalado)();
};

const BackendIO* io_backend();
