// Helper process of the board tests.
//   ayudante_tablero escribir PORT COUNT CHANNEL: sets analog CHANNEL to 1 (ready), waits
//     for input 8, then writes COUNT bytes 0, 1, 2 ... to PORT.
//   ayudante_tablero leer PORT: one register read, printed.
//   ayudante_tablero sondear MS: outputs 0x05, then polls the inputs as EsperaOn does
//     (control 3, status, control 1, status) for MS milliseconds, then outputs 0x0A.
//   ayudante_tablero entrada MS N: after MS milliseconds sets input N active.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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
  if (argc == 3 && !strcmp(argv[1], "sondear")) {
    int64_t fin = tablero_ahora_ns() + atoll(argv[2]) * 1000000LL;
    tablero_escribir(890, 7);
    tablero_escribir(888, 0x05);
    while (tablero_ahora_ns() < fin) {
      tablero_escribir(890, 3);
      tablero_leer(889);
      tablero_escribir(890, 1);
      tablero_leer(889);
    }
    tablero_escribir(890, 7);
    tablero_escribir(888, 0x0A);
    return 0;
  }
  if (argc == 4 && !strcmp(argv[1], "entrada")) {
    tablero_ultimo_cambio();  // attached before the pause
    usleep(static_cast<useconds_t>(atoi(argv[2])) * 1000);
    tablero_poner_entrada(atoi(argv[3]), true);
    return 0;
  }
  return 2;
}
