// SPDX-License-Identifier: MIT
// `tablero probe DEVICE`: what is at the end of a serial device (the USB bridge, another
// board server, something else, nothing), without driving anything. It reads, sending
// nothing, until the device announces itself; only after a valid announcement of a
// protocol it speaks does it open a session with the fail-safe off, read the three
// registers in one read-only batch, and say goodbye. It never writes a register, and
// writes nothing at all to a device that is open in another program.
#pragma once

#include <cstdint>

// Prints the findings on standard output, problems on standard error. Returns 0 when a
// board server answered, 1 otherwise (nothing there, not ours, in use, cannot open).
int sondear_serie(const char* dispositivo, int32_t baudios, int32_t espera_ms);
// The rates the tool can set (a standard termios rate): true for those.
bool sondeo_baudios_validos(int64_t baudios);
