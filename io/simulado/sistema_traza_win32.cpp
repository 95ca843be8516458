// SPDX-License-Identifier: MIT
// Windows side of sistema_traza.h: the executable's base name, and a short-sleep poll
// (the wait is bounded by the caller; 10 ms keeps an idle waiter near no cost).
#include "sistema_traza.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

char nombre_guardado[16];
INIT_ONCE una_vez = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK leer_nombre(PINIT_ONCE, PVOID, PVOID*) {
  char ruta[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, ruta, sizeof ruta);
  if (n == 0 || n >= sizeof ruta) ruta[0] = '\0';
  const char* base = ruta;
  for (const char* p = ruta; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  char corto[MAX_PATH];
  strncpy(corto, base, sizeof corto - 1);
  corto[sizeof corto - 1] = '\0';
  size_t largo = strlen(corto);
  if (largo > 4 && _stricmp(corto + largo - 4, ".exe") == 0) corto[largo - 4] = '\0';
  if (!corto[0])
    snprintf(corto, sizeof corto, "pid%lu", static_cast<unsigned long>(GetCurrentProcessId()));
  memcpy(nombre_guardado, corto, 15);
  nombre_guardado[15] = '\0';
  return TRUE;
}

}  // namespace

void sistema_nombre_proceso(char destino[16]) {
  InitOnceExecuteOnce(&una_vez, leer_nombre, nullptr, nullptr);
  memcpy(destino, nombre_guardado, 16);
}

void sistema_esperar(std::atomic<uint32_t>* palabra, uint32_t visto, int32_t ms) {
  if (ms <= 0 || palabra->load(std::memory_order_acquire) != visto) return;
  Sleep(static_cast<DWORD>(ms < 10 ? ms : 10));
}

void sistema_despertar(std::atomic<uint32_t>*) {}

void sistema_dormir(int32_t ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

bool sistema_proceso_vivo(uint32_t pid) {
  if (pid == 0) return true;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;  // denied: it is there
  DWORD r = WaitForSingleObject(h, 0);
  CloseHandle(h);
  return r != WAIT_OBJECT_0;
}
