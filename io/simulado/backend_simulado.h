// SPDX-License-Identifier: MIT
// The simulated board as a BackendIO for libio.so's entry points.
#pragma once

#include "backend.h"

// Attaches the board file on first use (see tablero_abrir). Never null; when the file
// cannot be used the board is absent: writes vanish, reads give 0xFF, instalado() is 0.
// So while the board cannot be had (its holder stopped, the file cut short), and once
// for an access of the calling thread that was skipped since its last call.
const BackendIO* backend_simulado();
