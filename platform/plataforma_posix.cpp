// SPDX-License-Identifier: MIT
// Linux side of plataforma.h, but for the search of the library (cargador_posix.cpp).
#include "plataforma.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <sched.h>

bool plataforma_nombre_archivo(const char* nombre, char* destino, int32_t tam) {
  if (!nombre || !destino || tam <= 0) return false;
  int n = snprintf(destino, static_cast<size_t>(tam), "lib%s.so", nombre);
  return n > 0 && n < tam;
}

PUNTO_ENTRADA plataforma_simbolo(MODULO modulo, const char* nombre) {
  if (!modulo || !nombre) return nullptr;
  void* p = dlsym(modulo, nombre);
  PUNTO_ENTRADA f;
  memcpy(&f, &p, sizeof f);
  return f;
}

void plataforma_liberar(MODULO modulo) {
  if (modulo) dlclose(modulo);
}

void plataforma_dormir(int32_t ms) {
  if (ms <= 0) {
    sched_yield();
    return;
  }
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&t, &t) != 0) {
  }
}

extern "C" int __cxa_atexit(void (*funcion)(void*), void* dato, void* modulo);
extern "C" void* __dso_handle;

namespace {

void llamar_al_salir(void* dato) {
  void (*funcion)(void);
  memcpy(&funcion, &dato, sizeof funcion);
  funcion();
}

}  // namespace

int plataforma_al_salir(void (*funcion)(void)) {
  // Tied to the module that holds this code (__dso_handle): it runs at dlclose of a shared
  // library, or at exit for the main program. Said explicitly rather than through atexit,
  // which a sanitizer runtime may take over without the module and run after dlclose.
  if (!funcion) return -1;
  void* dato;
  memcpy(&dato, &funcion, sizeof dato);
  return __cxa_atexit(llamar_al_salir, dato, &__dso_handle);
}

bool plataforma_proceso_terminando() { return false; }
