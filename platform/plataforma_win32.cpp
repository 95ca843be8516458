// SPDX-License-Identifier: MIT
// Windows side of plataforma.h, but for the search of the library (cargador_win32.cpp).
#include "plataforma.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Goes from 0 to 1 once and is never cleared; both accesses are interlocked.
volatile LONG terminando = 0;

}  // namespace

void plataforma_marcar_terminando() { InterlockedExchange(&terminando, 1); }

bool plataforma_nombre_archivo(const char* nombre, char* destino, int32_t tam) {
  if (!nombre || !destino || tam <= 0) return false;
  // snprintf returns the full length without the NUL: "io" gives 6, so `tam` must be at least 7.
  int n = snprintf(destino, static_cast<size_t>(tam), "%s.dll", nombre);
  return n > 0 && n < tam;
}

PUNTO_ENTRADA plataforma_simbolo(MODULO modulo, const char* nombre) {
  if (!modulo || !nombre) return nullptr;
  FARPROC p = GetProcAddress(static_cast<HMODULE>(modulo), nombre);
  return reinterpret_cast<PUNTO_ENTRADA>(p);
}

void plataforma_liberar(MODULO modulo) {
  if (modulo) FreeLibrary(static_cast<HMODULE>(modulo));
}

// Clamped before the cast: -1 as a DWORD would be INFINITE, a sleep without end.
void plataforma_dormir(int32_t ms) { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

int plataforma_al_salir(void (*funcion)(void)) { return funcion ? atexit(funcion) : -1; }

// Swapping 0 for 0 changes nothing: it is an atomic read.
bool plataforma_proceso_terminando() { return InterlockedCompareExchange(&terminando, 0, 0) != 0; }
