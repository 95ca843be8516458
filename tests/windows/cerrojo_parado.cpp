// SPDX-License-Identifier: MIT
// One client of the simulated board for the stopped-holder test (cerrojo_parado.sh), on the
// board IO_SIM_FILE names:
//   cerrojo_parado escritor SECS   writes 888 over and over and reads it back;
//                                  prints "escritas N perdidas M largas L" (M: a write
//                                  not read back)
//   cerrojo_parado lector SECS     reads 889 over and over; prints "lecturas N largas L
//                                  maxima_ms X" (L: accesses that took over 800 ms)
//   cerrojo_parado retener SECS    holds the board for SECS, prints "retenido" first
// Each prints "listo PID" once attached.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tablero.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "uso: cerrojo_parado escritor|lector|retener SECS\n");
    return 2;
  }
  const char* modo = argv[1];
  ULONGLONG ms = static_cast<ULONGLONG>(atof(argv[2]) * 1000);
  if (!tablero_abrir(nullptr)) return 1;
  printf("listo %lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
  fflush(stdout);
  if (strcmp(modo, "retener") == 0) {
    tablero_retener();
    printf("retenido\n");
    fflush(stdout);
    Sleep(static_cast<DWORD>(ms));
    tablero_soltar();
    return 0;
  }
  ULONGLONG fin = GetTickCount64() + ms;
  unsigned long n = 0, malas = 0, largas = 0;
  double maxima = 0;
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  bool escritor = strcmp(modo, "escritor") == 0;
  while (GetTickCount64() < fin) {
    QueryPerformanceCounter(&a);
    if (escritor) {
      uint8_t v = static_cast<uint8_t>(n * 37 + 1);
      tablero_escribir(888, v);
      if (tablero_leer(888) != v) ++malas;
    } else {
      tablero_leer(889);
    }
    QueryPerformanceCounter(&b);
    double t = 1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) /
               static_cast<double>(f.QuadPart);
    if (t > maxima) maxima = t;
    if (t > 800) ++largas;
    ++n;
  }
  if (escritor)
    printf("escritas %lu perdidas %lu largas %lu\n", n, malas, largas);
  else
    printf("lecturas %lu largas %lu maxima_ms %.0f\n", n, largas, maxima);
  return 0;
}
