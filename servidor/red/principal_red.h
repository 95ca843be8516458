// SPDX-License-Identifier: MIT
// `tablero servir --network`: the folder, the certificate, the tokens, the server and its
// view, from the command line's choices to Ctrl+C.
#pragma once

#include <cstdint>
#include <string>

#include "servidor_red.h"

struct ArgumentosRed {
  std::string red;    // [ADDR:]PORT of the TLS server; ADDR defaults to 127.0.0.1
  std::string vista;  // [ADDR:]PORT of the live view, "" for none
  int32_t segundos_turno = RED_TURNO_POR_OMISION;  // 0: turns without a time limit
  int32_t max_cola = 32;
  int32_t fichas = 0;             // student tokens to make ...
  std::string archivo_fichas;     // ... into this new file (0600)
  const BackendIO* io = nullptr;  // the board served; null: the simulated board
};

// Runs until SIGINT or SIGTERM; the exit status (0, 1 a file or address cannot be used).
int red_correr(const ArgumentosRed& a);

// "[ADDR:]PORT" into its parts; false when it is not that.
bool red_partir_direccion(const std::string& s, std::string& direccion, int32_t& puerto);
