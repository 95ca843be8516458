// SPDX-License-Identifier: MIT
// Starting a run's program (or its compile) as the Lanzamiento says: in its sandbox
// (aislamiento.h builds the words) or as it is, started by proceso.h.
#pragma once

#include <string>

#include "proceso.h"

// Returns its pid (also its process group), or -1 with `error` set. In the sandbox,
// `*estado` gets the descriptor the launcher reports on (proceso_leer_estado).
pid_t lanzamiento_hacer(const Lanzamiento& l, std::string* error, int* estado = nullptr);
