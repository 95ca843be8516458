// SPDX-License-Identifier: MIT
// Class mode: every sub-folder of a folder is one student's submission; several run at
// once, each in a worker of its own on its own board, then one summary table (HTML, CSV).
#pragma once

#include <string>

#include "corrida.h"
#include "escenario.h"

// Returns 0 when every submission passed, 1 when one failed, 3 on a runner failure.
int32_t clase_hacer(const Escenario& e, const std::string& carpeta, const std::string& salida,
                    int32_t trabajos, const Opciones& o);
// Asks a running class to stop: running submissions end as at their scenario's end.
void clase_cancelar();
