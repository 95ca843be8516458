// SPDX-License-Identifier: MIT
// A real parallel port through the kernel's ppdev driver (/dev/parportN): the board's
// three registers as raw register values, with no inversion in between.
//   888 data     written with PPWDATA,    read with PPRDATA
//   889 status   read with PPRSTATUS (a write does nothing: the register is read-only)
//   890 control  written with PPWCONTROL, read with PPRCONTROL
// Any other address: a write does nothing, a read gives 0xFF; the port is not touched.
//
// The device is opened and claimed (PPEXCL, then PPCLAIM) at the first access to one of
// the three registers, once. Each access after that is exactly one ioctl. No root is
// needed (a user in group lp); ioperm/iopl and /dev/port are never used.
//
// Errors: a device that cannot be opened or claimed, or that fails in the middle of a run,
// is reported once on standard error (what went wrong and how to mend it). From then on
// the port acts as a board that is not there: writes do nothing, the status register
// reads 0x78 (no input active), the other registers 0xFF, and ppdev_instalado() is 0.
// Nothing is ever written to a port that was not claimed.
//
// All functions are safe to call from several threads at once.
#pragma once

#include <cstdint>

#include "backend.h"

// Picks the device to use (e.g. "/dev/parport0"; copied). Touches nothing: the first
// access opens it. A device already open is released and closed first. A path of
// PPDEV_RUTA_MAXIMA characters or more is refused (false): nothing is picked, the port acts
// as absent, silently; the caller says why.
bool ppdev_elegir(const char* dispositivo);
enum : int32_t { PPDEV_RUTA_MAXIMA = 256 };

void ppdev_escribir(int32_t puerto, uint8_t valor);
uint8_t ppdev_leer(int32_t puerto);

// 1 while the port is claimed and answering (claims it on first call); 0 otherwise.
int32_t ppdev_instalado();

// Releases the port (PPRELEASE) and closes the device; writes nothing. Runs by itself when
// the io library is unloaded or the process ends. After it the port acts as absent,
// silently, until ppdev_elegir picks a device again.
void ppdev_cerrar();

// The device picked, "" when none.
const char* ppdev_dispositivo();

// The functions above as the io library's backend.
const BackendIO* backend_ppdev();

// What an absent board gives on the status register: bits 3 to 6 set, no input active.
enum : uint8_t { PPDEV_ESTADO_AUSENTE = 0x78, PPDEV_LECTURA_AUSENTE = 0xFF };
