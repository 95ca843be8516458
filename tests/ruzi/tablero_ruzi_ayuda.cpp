// SPDX-License-Identifier: MIT
// The board side of the crane program's end-to-end test, on the board file IO_SIM_FILE:
//   tablero_ruzi_ayuda reiniciar | modelo 0|1 | entradas N | salidas | ultimo | datos DESDE
// salidas prints the output latch; ultimo the newest access number; datos the bytes
// written to the data register after access DESDE, oldest first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tablero.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* orden = argv[1];
  long arg = argc > 2 ? std::strtol(argv[2], nullptr, 0) : 0;
  if (!tablero_abrir(nullptr)) return 1;
  if (!std::strcmp(orden, "reiniciar")) {
    tablero_reiniciar();
  } else if (!std::strcmp(orden, "modelo")) {
    tablero_modelo(arg != 0);
  } else if (!std::strcmp(orden, "entradas")) {
    tablero_poner_entradas(static_cast<uint8_t>(arg));
  } else if (!std::strcmp(orden, "salidas")) {
    std::printf("%d\n", tablero_salidas());
  } else if (!std::strcmp(orden, "ultimo")) {
    std::printf("%u\n", tablero_ultimo_orden());
  } else if (!std::strcmp(orden, "datos")) {
    std::vector<AccesoPuerto> t(TABLERO_TRAZA_CAPACIDAD);
    uint32_t n = tablero_traza(t.data(), static_cast<uint32_t>(t.size()),
                               static_cast<uint32_t>(arg));
    for (uint32_t i = 0; i < n; ++i)
      if (t[i].escritura && t[i].puerto == 888) std::printf("%d ", t[i].valor);
    std::printf("\n");
  } else {
    return 2;
  }
  return 0;
}
