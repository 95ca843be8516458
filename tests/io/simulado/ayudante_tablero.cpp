// SPDX-License-Identifier: MIT
// Helper process of the board tests.
//   ayudante_tablero escribir PORT COUNT CHANNEL: sets analog CHANNEL to 1 (ready), waits
//     for input 8, then writes COUNT bytes 0, 1, 2 ... to PORT.
//   ayudante_tablero leer PORT: one register read, printed.
//   ayudante_tablero sondear MS: outputs 0x05, then polls the inputs as EsperaOn does
//     (control 3, status, control 1, status) for MS milliseconds, then outputs 0x0A.
//   ayudante_tablero entrada MS N: after MS milliseconds sets input N active.
//   ayudante_tablero retener: holds the board after writing control 7, says "held", and
//     sleeps until killed.
//   ayudante_tablero sin_fin: output-latch writes (control 7, then 0, 1, 2 ...), each
//     under a hold, until killed.
//   ayudante_tablero sondear_sin_fin [suelto]: run compression on, then polls as EsperaOn
//     does, each poll under a hold (suelto: each access on its own, as a raw client), with
//     the byte on the data lines changing now and then, until killed.
//   ayudante_tablero accesos COUNT: COUNT writes to port 902; prints how long they took.
//   ayudante_tablero durante MS [retenido]: writes for MS ms, or until the board is gone,
//     then exits 0 (retenido: each write under a hold that lasts a tenth of a
//     millisecond, so others wait asleep).
//   ayudante_tablero crear T_NS INPUT: waits for real time T_NS, then sets INPUT active
//     (the first access attaches, making the board when it is missing).
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tablero.h"

namespace {

int64_t ahora_ms(clockid_t reloj) {
  struct timespec t;
  clock_gettime(reloj, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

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
  if (argc == 2 && !strcmp(argv[1], "retener")) {
    tablero_retener();
    tablero_escribir(890, 7);
    printf("held\n");
    fflush(stdout);
    for (;;) pause();
  }
  if (argc == 2 && !strcmp(argv[1], "sin_fin")) {
    tablero_ultimo_orden();
    printf("running\n");
    fflush(stdout);
    for (uint32_t i = 0;; ++i) {
      tablero_retener();
      tablero_escribir(890, 7);
      tablero_escribir(888, static_cast<uint8_t>(i));
      tablero_soltar();
    }
  }
  if ((argc == 2 || (argc == 3 && !strcmp(argv[2], "suelto"))) &&
      !strcmp(argv[1], "sondear_sin_fin")) {
    const bool retener = argc == 2;
    tablero_rachas(true);
    printf("running\n");
    fflush(stdout);
    for (uint32_t i = 0;; ++i) {
      if (retener) tablero_retener();
      if (i % 4096 == 0) tablero_escribir(888, static_cast<uint8_t>(i >> 12));
      tablero_escribir(890, 3);
      tablero_leer(889);
      tablero_escribir(890, 1);
      tablero_leer(889);
      if (retener) tablero_soltar();
    }
  }
  if (argc == 3 && !strcmp(argv[1], "accesos")) {
    int n = atoi(argv[2]);
    int64_t t0 = ahora_ms(CLOCK_MONOTONIC);
    for (int i = 0; i < n; ++i) tablero_escribir(902, static_cast<uint8_t>(i));
    printf("%lld\n", static_cast<long long>(ahora_ms(CLOCK_MONOTONIC) - t0));
    return 0;
  }
  if ((argc == 3 || (argc == 4 && !strcmp(argv[3], "retenido"))) && !strcmp(argv[1], "durante")) {
    const bool retenido = argc == 4;
    int64_t fin = ahora_ms(CLOCK_MONOTONIC) + atoi(argv[2]);
    tablero_ultimo_orden();
    printf("running\n");
    fflush(stdout);
    for (uint32_t i = 0; ahora_ms(CLOCK_MONOTONIC) < fin && tablero_ruta()[0]; ++i) {
      if (retenido) tablero_retener();
      tablero_escribir(888, static_cast<uint8_t>(i));
      if (retenido) {
        usleep(100);  // long enough for the others to sleep on the lock
        tablero_soltar();
      }
    }
    return 0;
  }
  if (argc == 4 && !strcmp(argv[1], "crear")) {
    long long t = atoll(argv[2]);
    while (ahora_ms(CLOCK_REALTIME) * 1000000LL < t) {
    }
    tablero_poner_entrada(atoi(argv[3]), true);
    return tablero_ruta()[0] ? 0 : 1;
  }
  return 2;
}
