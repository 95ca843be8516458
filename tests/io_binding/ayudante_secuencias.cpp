// SPDX-License-Identifier: MIT
// Helper process of the layer tests: runs one kind of register sequence through the
// binding on libio.so beside it, flat out, and prints how many went wrong.
//   ayudante_secuencias escritor N    N output-latch writes; wrong: the latch did not take it
//   ayudante_secuencias digital N B   N digital reads; wrong: not input byte B
//   ayudante_secuencias analogica N V N analog reads of channel 1; wrong: not V
// Each waits for analog channel 4 to read 1 (the start) before its first sequence.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "secuencias.h"
#include "tablero.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int n = atoi(argv[2]);
  int esperado = argc > 3 ? atoi(argv[3]) : 0;
  for (int i = 0; i < 20000 && tablero_analogica(4) != 1; ++i) usleep(500);
  int malas = 0;
  if (!strcmp(argv[1], "escritor")) {
    for (int i = 0; i < n; ++i) {
      SALIDA_DIGITAL(i & 0xFF);
      if (tablero_salidas() != (i & 0xFF)) ++malas;  // the only writer: nobody else changes it
    }
  } else if (!strcmp(argv[1], "digital")) {
    for (int i = 0; i < n; ++i)
      if (VE_INT() != esperado) ++malas;
  } else if (!strcmp(argv[1], "analogica")) {
    for (int i = 0; i < n; ++i)
      if (leer_entrada_analogica_num(1) != esperado) ++malas;
  } else {
    return 2;
  }
  printf("%d\n", malas);
  return 0;
}
