// SPDX-License-Identifier: MIT
// Windows side of aviso.h: the line on standard error, and in a GUI-subsystem program a
// message box titled after the program ("Ruzi: board problem").
#include "aviso.h"

#include "texto_io.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

// The texts already shown, so that a retried operation does not open a box again.
SRWLOCK cerrojo = SRWLOCK_INIT;
const int MAX_MOSTRADOS = 8;
char mostrados[MAX_MOSTRADOS][160];
int n_mostrados = 0;
HANDLE hilo_abierto = nullptr;  // the box's thread while one may be open

struct Caja {
  wchar_t texto[1400];
  wchar_t titulo[160];
  HMODULE modulo;  // this module, one reference more while the box is open
};

// The box's thread runs code of this module (io.dll, primitivas_talda.dll, a program): it
// holds the module while the box is open, so that a FreeLibrary meanwhile does not take
// its code away.
DWORD WINAPI mostrar(void* p) {
  Caja* c = static_cast<Caja*>(p);
  MessageBoxW(nullptr, c->texto, c->titulo, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
  HMODULE propio = c->modulo;
  free(c);
  if (propio) FreeLibraryAndExitThread(propio, 0);
  return 0;
}

// The messages are UTF-8 (the catalogue's, and paths made so); a text that is not is
// taken in the ANSI code page.
void ancho(const char* s, wchar_t* destino, int tam) {
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, destino, tam) == 0 &&
      MultiByteToWideChar(CP_ACP, 0, s, -1, destino, tam) == 0)
    destino[0] = L'\0';
}

// The line on standard error: UTF-16 to a console, the bytes as they are to anything else.
void escribir_linea(const char* linea) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD modo = 0;
  if (h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &modo)) {
    wchar_t w[1100];
    ancho(linea, w, 1098);
    size_t n = wcslen(w);
    w[n++] = L'\r';
    w[n++] = L'\n';
    DWORD escritos = 0;
    fflush(stderr);
    if (WriteConsoleW(h, w, static_cast<DWORD>(n), &escritos, nullptr)) return;
  }
  fprintf(stderr, "%s\n", linea);
  fflush(stderr);
}

// "Ruzi" for C:\...\Ruzi.exe.
void nombre_programa(wchar_t* destino, DWORD tam) {
  wchar_t ruta[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, ruta, MAX_PATH);
  const wchar_t* base = ruta;
  for (DWORD i = 0; i < n && i < MAX_PATH; ++i)
    if (ruta[i] == L'\\' || ruta[i] == L'/') base = ruta + i + 1;
  if (n == 0 || n >= MAX_PATH) base = L"program";
  lstrcpynW(destino, base, static_cast<int>(tam));
  wchar_t* punto = wcsrchr(destino, L'.');
  if (punto && _wcsicmp(punto, L".exe") == 0) *punto = L'\0';
}

}  // namespace

bool aviso_en_ventana() {
  const char* v = getenv("RUZI_AVISO_VENTANA");
  if (v && strcmp(v, "0") == 0) return false;
  const unsigned char* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  if (!base) return false;
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

void aviso_problema(const char* consejo, const char* formato, ...) {
  char linea[1024];
  va_list a;
  va_start(a, formato);
  vsnprintf(linea, sizeof linea, formato, a);
  va_end(a);
  escribir_linea(linea);
  if (!aviso_en_ventana()) return;

  AcquireSRWLockExclusive(&cerrojo);
  bool visto = false;
  for (int i = 0; i < n_mostrados; ++i)
    if (strncmp(mostrados[i], linea, sizeof mostrados[i] - 1) == 0) visto = true;
  // One box at a time: a second problem while one is open stays on standard error.
  bool abierta = hilo_abierto && WaitForSingleObject(hilo_abierto, 0) == WAIT_TIMEOUT;
  Caja* c = nullptr;
  if (!visto && !abierta && n_mostrados < MAX_MOSTRADOS) {
    lstrcpynA(mostrados[n_mostrados++], linea, sizeof mostrados[0]);
    c = static_cast<Caja*>(calloc(1, sizeof(Caja)));
  }
  if (c) {
    char cuerpo[1400];
    snprintf(cuerpo, sizeof cuerpo, "%s%s%s", linea, consejo ? "\n\n" : "", consejo ? consejo : "");
    ancho(cuerpo, c->texto, 1400);
    wchar_t programa[MAX_PATH];
    nombre_programa(programa, MAX_PATH);
    wchar_t problema[80];
    ancho(_("board problem"), problema, 80);
    _snwprintf(c->titulo, 159, L"%ls: %ls", programa, problema);
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&mostrar), &c->modulo))
      c->modulo = nullptr;
    if (hilo_abierto) CloseHandle(hilo_abierto);
    hilo_abierto = CreateThread(nullptr, 0, mostrar, c, 0, nullptr);
    if (!hilo_abierto) {
      if (c->modulo) FreeLibrary(c->modulo);
      free(c);
    }
  }
  ReleaseSRWLockExclusive(&cerrojo);
}

void aviso_linea(const char* formato, ...) {
  char linea[1024];
  va_list a;
  va_start(a, formato);
  vsnprintf(linea, sizeof linea, formato, a);
  va_end(a);
  escribir_linea(linea);
}

void aviso_esperar() {
  AcquireSRWLockShared(&cerrojo);
  HANDLE h = hilo_abierto;
  ReleaseSRWLockShared(&cerrojo);
  if (h) WaitForSingleObject(h, INFINITE);
}
