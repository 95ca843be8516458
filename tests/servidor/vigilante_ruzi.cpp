// SPDX-License-Identifier: MIT
// Ruzi's watcher as a client program: automatic mode, every 5 ms, for a given number of
// cycles (counted on the board itself: its control-3 writes), then stopped; prints the
// crane state it left. Run on the simulated board directly and through a board server,
// the traces of its first cycles must be the same.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "estado_grua.h"
#include "hilos.h"
#include "io.h"
#include "tablero.h"
#include "vigilante.h"

namespace {
int32_t ciclos_desde(uint32_t desde) {
  static AccesoPuerto t[TABLERO_TRAZA_CAPACIDAD];
  uint32_t n = tablero_traza(t, TABLERO_TRAZA_CAPACIDAD, desde);
  int32_t c = 0;
  for (uint32_t i = 0; i < n; ++i) c += t[i].escritura && t[i].puerto == 890 && t[i].valor == 3;
  return c;
}
}  // namespace

int main(int argc, char** argv) {
  int32_t ciclos = argc > 1 ? atoi(argv[1]) : 10;
  LoadIODLL();
  {
    GuardaTablero g(cerrojo_tablero);
    motor1 = motor2 = motor3 = 0;
    dato = 1;  // automatic
  }
  vigilante_periodo_pruebas(5);
  uint32_t desde = tablero_ultimo_orden();
  hilo_vigilante = CreateThread(nullptr, 0, Comprobar_Sensor, nullptr, 0, nullptr);
  for (int i = 0; i < 10000 && ciclos_desde(desde) < ciclos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  vigilante_detener();
  GuardaTablero g(cerrojo_tablero);
  printf("%d %d %d %d\n", motor1, motor2, motor3, dato);
  return 0;
}
