// SPDX-License-Identifier: MIT
// Helper for the Wine tests of the installed kit: reads Start-menu shortcuts, starts their
// program as the shell does, and finds the board panel's input switches on the screen.
//   ayudante_kit acceso LNK                 prints the shortcut's program and working
//                                           directory, one per line
//   ayudante_kit abrir LNK SECONDS          starts the shortcut's program in the shortcut's
//                                           working directory with its arguments; waits
//                                           up to SECONDS for it to end; prints "fin CODE"
//                                           or "sigue"
//   ayudante_kit ejecutar SECONDS PROGRAM ARGS...
//                                           runs "PROGRAM" ARGS with the arguments joined
//                                           as typed at a command prompt (so /D=C:\A B
//                                           stays unquoted); waits up to SECONDS; its exit
//                                           code is ours (124 when it is still running)
//   ayudante_kit punto TITLE entrada|salida N SECS
//                                           waits for a window whose title starts with
//                                           TITLE (the board panel); prints the screen
//                                           centre "x y" of input N's switch or output N's lamp
//   ayudante_kit cerrar TITLE               asks that window to close (WM_CLOSE)
//   ayudante_kit cargar DLL FILE            a client that loads DLL (primitivas_talda.dll
//                                           of an installed kit), prints "cargada", and
//                                           holds it until FILE exists (at most 120 s)
//   ayudante_kit retener FILE SIGNAL      holds FILE open as an editor or a viewer does
//                                           (others may read it, not write or delete it),
//                                           prints "abierto", until SIGNAL exists (at most
//                                           120 s)
// Exit code 0 on success, 1 when the shortcut, program or window is not there.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "disposicion.h"

namespace {

struct Acceso {
  char programa[MAX_PATH];
  char carpeta[MAX_PATH];
  char argumentos[1024];
};

bool leer_acceso(const char* lnk, Acceso* a) {
  memset(a, 0, sizeof *a);
  IShellLinkA* enlace = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&enlace))))
    return false;
  IPersistFile* archivo = nullptr;
  bool hecho = false;
  if (SUCCEEDED(enlace->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&archivo)))) {
    wchar_t ancho[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, lnk, -1, ancho, MAX_PATH) > 0 &&
        SUCCEEDED(archivo->Load(ancho, STGM_READ))) {
      hecho = SUCCEEDED(enlace->GetPath(a->programa, MAX_PATH, nullptr, 0)) &&
              SUCCEEDED(enlace->GetWorkingDirectory(a->carpeta, MAX_PATH)) &&
              SUCCEEDED(enlace->GetArguments(a->argumentos, sizeof a->argumentos));
    }
    archivo->Release();
  }
  enlace->Release();
  return hecho && a->programa[0];
}

int acceso(const char* lnk) {
  Acceso a;
  if (!leer_acceso(lnk, &a)) return 1;
  printf("%s\n%s\n", a.programa, a.carpeta);
  return 0;
}

int abrir(const char* lnk, double segundos) {
  Acceso a;
  if (!leer_acceso(lnk, &a)) return 1;
  char orden[MAX_PATH + 1100];
  snprintf(orden, sizeof orden, "\"%s\"%s%s", a.programa, a.argumentos[0] ? " " : "", a.argumentos);
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(a.programa, orden, nullptr, nullptr, FALSE, 0, nullptr,
                      a.carpeta[0] ? a.carpeta : nullptr, &si, &pi))
    return 1;
  CloseHandle(pi.hThread);
  DWORD espera = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(segundos * 1000));
  DWORD codigo = 0;
  if (espera == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &codigo))
    printf("fin %lu\n", static_cast<unsigned long>(codigo));
  else
    printf("sigue\n");
  CloseHandle(pi.hProcess);
  return 0;
}

int ejecutar(double segundos, int argc, char** argv) {
  char orden[4096];
  int n = snprintf(orden, sizeof orden, "\"%s\"", argv[0]);
  for (int i = 1; i < argc && n > 0 && static_cast<size_t>(n) < sizeof orden; i++)
    n += snprintf(orden + n, sizeof orden - n, " %s", argv[i]);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof orden) return 1;
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(nullptr, orden, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 1;
  CloseHandle(pi.hThread);
  DWORD codigo = 124;
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(segundos * 1000)) == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &codigo);
  CloseHandle(pi.hProcess);
  return static_cast<int>(codigo);
}

struct Busqueda {
  const char* prefijo;
  HWND encontrada;
};

BOOL CALLBACK mirar(HWND h, LPARAM p) {
  Busqueda* b = reinterpret_cast<Busqueda*>(p);
  char texto[512] = "";
  if (!IsWindowVisible(h) || !GetWindowTextA(h, texto, sizeof texto)) return TRUE;
  if (strncmp(texto, b->prefijo, strlen(b->prefijo)) != 0) return TRUE;
  b->encontrada = h;
  return FALSE;
}

// The first visible top-level window whose title starts with `prefijo`.
HWND esperar(const char* prefijo, double segundos) {
  DWORD fin = GetTickCount() + static_cast<DWORD>(segundos * 1000);
  for (;;) {
    Busqueda b = {prefijo, nullptr};
    EnumWindows(mirar, reinterpret_cast<LPARAM>(&b));
    if (b.encontrada || static_cast<LONG>(GetTickCount() - fin) > 0) return b.encontrada;
    Sleep(100);
  }
}

int punto(const char* prefijo, const char* que, int n, double segundos) {
  if (n < 1 || n > 8) return 1;
  POINT p;
  if (strcmp(que, "entrada") == 0)
    p = {disposicion::entrada_centro_x(), disposicion::entrada_centro_y(n)};
  else if (strcmp(que, "salida") == 0)
    p = {disposicion::salida_centro_x(), disposicion::salida_centro_y(n)};
  else
    return 1;
  HWND h = esperar(prefijo, segundos);
  if (!h || !ClientToScreen(h, &p)) return 1;
  printf("%ld %ld\n", p.x, p.y);
  return 0;
}

int cerrar(const char* prefijo) {
  HWND h = esperar(prefijo, 0);
  return h && PostMessageA(h, WM_CLOSE, 0, 0) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (FAILED(CoInitialize(nullptr))) return 1;
  int r = 2;
  if (argc == 3 && strcmp(argv[1], "acceso") == 0)
    r = acceso(argv[2]);
  else if (argc == 4 && strcmp(argv[1], "abrir") == 0)
    r = abrir(argv[2], atof(argv[3]));
  else if (argc >= 4 && strcmp(argv[1], "ejecutar") == 0)
    r = ejecutar(atof(argv[2]), argc - 3, argv + 3);
  else if (argc == 6 && strcmp(argv[1], "punto") == 0)
    r = punto(argv[2], argv[3], atoi(argv[4]), atof(argv[5]));
  else if (argc == 3 && strcmp(argv[1], "cerrar") == 0)
    r = cerrar(argv[2]);
  else if (argc == 4 && strcmp(argv[1], "cargar") == 0) {
    HMODULE m = LoadLibraryA(argv[2]);
    r = m ? 0 : 1;
    if (m) {
      printf("cargada\n");
      fflush(stdout);
      for (int i = 0; i < 1200 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    }
  } else if (argc == 4 && strcmp(argv[1], "retener") == 0) {
    HANDLE f = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    r = f != INVALID_HANDLE_VALUE ? 0 : 1;
    if (f != INVALID_HANDLE_VALUE) {
      printf("abierto\n");
      fflush(stdout);
      for (int i = 0; i < 1200 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
      CloseHandle(f);
    }
  } else
    fprintf(
        stderr,
        "uso: ayudante_kit acceso LNK | abrir LNK SEGUNDOS | ejecutar SEGUNDOS PROGRAMA "
        "ARGS... | punto TITULO entrada|salida N SEGUNDOS | cerrar TITULO | cargar DLL ARCHIVO | "
        "retener ARCHIVO SENAL\n");
  CoUninitialize();
  return r;
}
