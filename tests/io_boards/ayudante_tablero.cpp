// Helper process of the board tests.
//   ayudante_tablero escribir PORT COUNT CHANNEL: sets analog CHANNEL to 1 (ready), waits
//     for input 8, then writes COUNT bytes 0, 1, 2 ... to PORT.
//   ayudante_tablero leer PORT: one register read, printed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tablero.h"

int main(int argc, char** argv) {
  if (argc == 5 && !strcmp(argv[1], "escribir")) {
    int puerto = atoi(argv[2]), n = atoi(argv[3]), canal = atoi(argv[4]);
    tablero_poner_analogica(canal, 1);
    for (int i = 0; i < 20000 && !(tablero_entradas() & 0x80); ++i) usleep(500);
    for (int i = 0; i < n; ++i) tablero_escribir(puerto, static_cast<uint8_t>(i));
    return 0;
  }
  if (argc == 3 && !strcmp(argv[1], "leer")) {
    printf("%u\n", tablero_leer(atoi(argv[2])));
    return 0;
  }
  return 2;
}
