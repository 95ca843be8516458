// SPDX-License-Identifier: MIT
// What the traced accesses meant: the three register sequences the board understands
// (the output-latch write, the digital-input read, the analog read), found per process in
// the order the accesses were recorded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tablero.h"

// One text per access: the meaning of a whole sequence on the access that completes it
// ("output byte 0x05 (lines 1,3)", "inputs 1,3 active", "no input active",
// "analog channel 2 = 180"), "" on every other access.
std::vector<std::string> traza_significados(const AccesoPuerto* accesos, size_t n);
