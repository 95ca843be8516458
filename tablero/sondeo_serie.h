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
// `tablero probe --free DEVICE`: whether the device can be taken, as io's client takes it,
// reading and writing nothing: 0 when no other program holds it (an open descriptor, its
// flock, the kernel's exclusive mode, a live LCK.. file in /run/lock), 1 (said on standard
// error: who holds it, or the group and command that give the permission) otherwise.
int libre_serie(const char* dispositivo);
// The rates the tool can set (a standard termios rate): true for those.
bool sondeo_baudios_validos(int64_t baudios);
