// SPDX-License-Identifier: MIT
// Comprobar_Sensor and its reaction table.
#include "vigilante.h"

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>

#include "estado_grua.h"
#include "io.h"
#include "traduccion.h"

namespace {

// One row: the input byte that is its key, and per motor the value it gets in automatic
// mode, or -1 where the row does not name the motor. Kept as listed, not derived from a
// rule: the rail's direction differs between a rail limit alone and one paired with
// another limit.
struct FilaReaccion {
  int32_t entrada;
  int32_t m1, m2, m3;
};

const FilaReaccion tabla_reaccion[18] = {
    {1, 2, -1, -1},  {2, 1, -1, -1},  {4, -1, 8, -1},  {5, 2, 8, -1},    {6, 1, 8, -1},
    {8, -1, 4, -1},  {9, 2, 4, -1},   {10, 1, 4, -1},  {16, -1, -1, 16}, {17, 2, -1, 32},
    {18, 1, -1, 32}, {20, -1, 8, 32}, {24, -1, 4, 32}, {32, -1, -1, 32}, {33, 2, -1, 16},
    {34, 1, -1, 16}, {36, -1, 8, 16}, {40, -1, 4, 16},
};

int32_t periodo_ms = 500;

// The watcher waits on these: never destroyed, so that an exit list run while it waits
// (exit() from anywhere) does not wait for ever destroying them under it.
std::mutex& cerrojo_parada = *new std::mutex;
std::condition_variable& aviso_parada = *new std::condition_variable;
bool parar = false;
// One stop at a time: the GUI thread's, or the urgent end's from the signal thread.
std::mutex& cerrojo_detener = *new std::mutex;

inline void aplicar(int32_t valor_auto, int32_t modo, int32_t* motor) {
  if (valor_auto >= 0) *motor = modo == 1 ? valor_auto : 0;
}

}  // namespace

HANDLE hilo_vigilante = nullptr;

bool reaccion(int32_t entrada, int32_t modo, int32_t* m1, int32_t* m2, int32_t* m3) {
  if (entrada > 40) return false;
  for (const FilaReaccion& f : tabla_reaccion) {
    if (f.entrada != entrada) continue;
    aplicar(f.m1, modo, m1);
    aplicar(f.m2, modo, m2);
    aplicar(f.m3, modo, m3);
    return true;
  }
  return false;
}

DWORD WINAPI Comprobar_Sensor(LPVOID) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(cerrojo_parada);
      // The wait ends early only on a stop request.
      if (aviso_parada.wait_for(lk, std::chrono::milliseconds(periodo_ms), [] { return parar; }))
        return 0;
    }
    GuardaTablero g(cerrojo_tablero);
    int32_t entrada = leedigital();
    if (reaccion(entrada, dato, &motor1, &motor2, &motor3)) actualizar_salidas();
  }
}

bool vigilante_detener() {
  std::lock_guard<std::mutex> uno(cerrojo_detener);
  if (!hilo_vigilante) return true;
  {
    std::lock_guard<std::mutex> lk(cerrojo_parada);
    parar = true;
  }
  aviso_parada.notify_all();
  // A watcher between two waits ends at once; one inside a board operation that is
  // stuck (another process holds the board) is not waited for beyond the bound.
  for (int32_t ms = 0; WaitForSingleObject(hilo_vigilante, 0) != WAIT_OBJECT_0; ms += 10) {
    if (ms >= VIGILANTE_PLAZO_MS) {
      std::fprintf(
          stderr,
          _("Ruzi: the limit-switch watcher did not stop within %d ms (a board operation is "
            "stuck); it is left behind\n"),
          static_cast<int>(VIGILANTE_PLAZO_MS));
      std::fflush(stderr);
      return false;
    }
    Sleep(10);
  }
  CloseHandle(hilo_vigilante);
  hilo_vigilante = nullptr;
  std::lock_guard<std::mutex> lk(cerrojo_parada);
  parar = false;
  return true;
}

void vigilante_periodo_pruebas(int32_t ms) {
  std::lock_guard<std::mutex> lk(cerrojo_parada);
  periodo_ms = ms;
}
