/*
 * Adapts the simulated board's functions to the BackendIO table and attaches the board file before
 * handing that table out.
 */
#include "backend_simulado.h"

#include "tablero.h"

namespace {

void escribir(int32_t puerto, uint8_t valor) { tablero_escribir(puerto, valor); }
uint8_t leer(int32_t puerto) { return tablero_leer(puerto); }
// An empty path means no usable board file.
int32_t instalado() { return tablero_ruta()[0] ? 1 : 0; }

const BackendIO SIMULADO = {escribir, leer, instalado, tablero_retener, tablero_soltar, nullptr};

}  // namespace

const BackendIO* backend_simulado() {
  tablero_ultimo_orden();  // attaches
  return &SIMULADO;
}
