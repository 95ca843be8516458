// SPDX-License-Identifier: MIT
#include "despertador.h"

#include <FL/Fl.H>

#include <atomic>
#include <cstdint>

#include "hilos.h"
#include "tablero.h"

namespace {

constexpr int32_t ESPERA_MS = 250;  // how long one wait may last: the bound on ending
constexpr DWORD RESPIRO_MS = 20;    // after a wake-up, so a busy board is drawn at ~50 Hz

void (*aviso)() = nullptr;
std::atomic<bool> parar{false};
std::atomic<bool> pendiente{false};  // a wake-up is queued and not yet handled
HANDLE hilo = nullptr;

void en_el_bucle(void*) {
  pendiente.store(false);
  aviso();
}

DWORD WINAPI vigilar(LPVOID) {
  // From nothing seen: whatever came before the thread started wakes the loop once.
  uint32_t cambio = 0, orden = 0, repeticiones = 0;
  while (!parar.load()) {
    const uint32_t c = tablero_esperar_cambio(cambio, ESPERA_MS);
    // Reads change nothing on the board, yet they belong in the list of accesses, and a
    // polling run counts on in its records without adding any.
    const uint32_t o = tablero_ultimo_orden();
    AccesoPuerto a;
    const uint32_t r = o && tablero_traza(&a, 1, o - 1) == 1 ? a.repeticiones : 0;
    if (c == cambio && o == orden && r == repeticiones) continue;
    cambio = c;
    orden = o;
    repeticiones = r;
    if (!pendiente.exchange(true) && Fl::awake(en_el_bucle, nullptr) != 0)
      pendiente.store(false);  // FLTK's queue was full: the next change tries again
    Sleep(RESPIRO_MS);
  }
  return 0;
}

}  // namespace

bool despertador_iniciar(void (*al_cambiar)()) {
  aviso = al_cambiar;
  parar.store(false);
  hilo = CreateThread(nullptr, 0, vigilar, nullptr, 0, nullptr);
  return hilo != nullptr;
}

void despertador_parar() {
  if (!hilo) return;
  parar.store(true);
  WaitForSingleObject(hilo, INFINITE);  // bounded by ESPERA_MS + RESPIRO_MS
  CloseHandle(hilo);
  hilo = nullptr;
}
