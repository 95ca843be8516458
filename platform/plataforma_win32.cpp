// Windows side of plataforma.h: LoadLibraryExA with a search that leaves out the current
// directory (the standard protection against a planted DLL).
#include "plataforma.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif
#ifndef LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#endif

namespace {

volatile LONG terminando = 0;

// Directory of the module (exe or dll) that holds this code, with a trailing backslash.
bool directorio_modulo(char* destino, DWORD tam) {
  HMODULE propio = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&directorio_modulo), &propio))
    return false;
  DWORD n = GetModuleFileNameA(propio, destino, tam);
  if (n == 0 || n >= tam) return false;
  char* barra = strrchr(destino, '\\');
  if (!barra) return false;
  barra[1] = '\0';
  return true;
}

// True where the system offers the LOAD_LIBRARY_SEARCH_* flags (Windows 8, or 7 with KB2533623).
bool hay_busqueda_segura() {
  HMODULE k = GetModuleHandleA("kernel32.dll");
  return k && GetProcAddress(k, "AddDllDirectory") != nullptr;
}

}  // namespace

void plataforma_marcar_terminando() { InterlockedExchange(&terminando, 1); }

bool plataforma_nombre_archivo(const char* nombre, char* destino, int32_t tam) {
  if (!nombre || !destino || tam <= 0) return false;
  int n = snprintf(destino, static_cast<size_t>(tam), "%s.dll", nombre);
  return n > 0 && n < tam;
}

MODULO plataforma_cargar(const char* nombre) {
  char archivo[MAX_PATH];
  if (!plataforma_nombre_archivo(nombre, archivo, sizeof archivo)) return nullptr;

  // The DLLs that io itself needs are looked for beside it and in the system directory
  // only, where the system offers that; else in the altered order, which starts beside it.
  bool segura = hay_busqueda_segura();
  char ruta[MAX_PATH];
  if (directorio_modulo(ruta, sizeof ruta) && strlen(ruta) + strlen(archivo) < sizeof ruta) {
    strcat(ruta, archivo);
    if (GetFileAttributesA(ruta) != INVALID_FILE_ATTRIBUTES) {
      DWORD modo = segura ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                          : LOAD_WITH_ALTERED_SEARCH_PATH;
      HMODULE h = LoadLibraryExA(ruta, nullptr, modo);
      if (h) return h;
    }
  }

  if (segura) return LoadLibraryExA(archivo, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);

  // Older systems: a full path into the system directory, so the search order never applies.
  UINT n = GetSystemDirectoryA(ruta, sizeof ruta);
  if (n == 0 || n + 1 + strlen(archivo) >= sizeof ruta) return nullptr;
  strcat(ruta, "\\");
  strcat(ruta, archivo);
  return LoadLibraryExA(ruta, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

PUNTO_ENTRADA plataforma_simbolo(MODULO modulo, const char* nombre) {
  if (!modulo || !nombre) return nullptr;
  FARPROC p = GetProcAddress(static_cast<HMODULE>(modulo), nombre);
  return reinterpret_cast<PUNTO_ENTRADA>(p);
}

void plataforma_liberar(MODULO modulo) {
  if (modulo) FreeLibrary(static_cast<HMODULE>(modulo));
}

void plataforma_dormir(int32_t ms) { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

int plataforma_al_salir(void (*funcion)(void)) { return funcion ? atexit(funcion) : -1; }

bool plataforma_proceso_terminando() { return InterlockedCompareExchange(&terminando, 0, 0) != 0; }
