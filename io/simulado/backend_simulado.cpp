// SPDX-License-Identifier: MIT
#include "backend_simulado.h"

#include "tablero.h"

namespace {

void escribir(int32_t puerto, uint8_t valor) { tablero_escribir(puerto, valor); }
uint8_t leer(int32_t puerto) { return tablero_leer(puerto); }
// This thread's skipped board calls as of its last instalado().
#if defined(_WIN32)
thread_local uint32_t omitidos_vistos = 0;
#else
__thread uint32_t omitidos_vistos __attribute__((tls_model("initial-exec"))) = 0;
#endif

// The board is there when it can be used now (a look under its lock) and none of this
// thread's accesses since the last call was skipped: a program that checks after a
// sequence learns that the sequence did not happen.
int32_t instalado() {
  uint32_t antes = omitidos_vistos;
  tablero_traza_inicio();
  uint32_t ahora = tablero_omitidos();
  omitidos_vistos = ahora;
  return tablero_ruta()[0] && ahora == antes ? 1 : 0;
}

const BackendIO SIMULADO = {escribir, leer, instalado, tablero_retener, tablero_soltar, nullptr};

}  // namespace

const BackendIO* backend_simulado() {
  tablero_ultimo_orden();  // attaches
  return &SIMULADO;
}
