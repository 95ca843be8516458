// SPDX-License-Identifier: MIT
// Who holds a parallel port that could not be claimed, as far as the kernel tells: the
// driver or program registered on the port (<proc>/sys/dev/parport/parportN/devices/)
// and, for another program, a process that has the device open (<proc>/<pid>/fd/).
// Best effort: reads files only, never blocks, never writes.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
  OCUPANTE_DESCONOCIDO = 0,  // the kernel says nothing useful; `destino` is ""
  OCUPANTE_CONOCIDO = 1,     // `destino` names who holds the port
  OCUPANTE_SIN_PUERTO = 2,   // the kernel knows parallel ports, but not this one
};

// `dispositivo` is the device path (e.g. /dev/parport0; a link to it is followed).
// Writes a short English phrase into `destino` (of `tam` bytes, always terminated), e.g.
// "lp0, the printer driver lp (free the port with: sudo rmmod lp)".
int32_t ppdev_ocupante(const char* raiz_proc, const char* dispositivo, char* destino, size_t tam);

// "parportN" for a device path whose file (after links) is named so; "" otherwise.
// Writes into `destino` (of `tam` bytes); returns false when the name is not of that form.
bool ppdev_nombre_puerto(const char* dispositivo, char* destino, size_t tam);
