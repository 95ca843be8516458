// SPDX-License-Identifier: MIT
// Helper for the Wine tests of Ruzi.exe: finds windows and buttons (screen coordinates, so
// that a real click can be sent through X) and looks at the simulated board.
//   ayudante_wine ventana TITLE SECONDS        waits until a visible top-level window has
//                                             TITLE; prints "x y width height"
//   ayudante_wine clase CLASS SECONDS          the same, by window class
//   ayudante_wine oculta TITLE SECONDS         waits until no visible window has TITLE
//   ayudante_wine texto TITLE                  prints the text of each child of the visible
//                                             window TITLE (a message box's message), a line each
//   ayudante_wine boton TITLE CAPTION          prints the centre "x y" of the push button
//                                             CAPTION in the window TITLE
//   ayudante_wine lanzar SHOW PROGRAM          starts PROGRAM with STARTF_USESHOWWINDOW and
//                                             wShowWindow SHOW ("-": without the flag);
//                                             prints "nCmdShow <PROGRAM's exit code>"
//   ayudante_wine tablero mantener FILE SECS   attaches, resets the board, crane model off,
//                                             prints "listo", holds the board until FILE
//                                             exists (or SECS pass)
//   ayudante_wine tablero salidas              prints the output latch
//   ayudante_wine tablero datos                prints every byte written to 888, in order
//   ayudante_wine tablero traza                prints the whole trace
// Exit code 0 on success, 1 when the window, button or board is not there.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tablero.h"

namespace {

struct Busqueda {
  const char* titulo;
  const char* clase;
  HWND encontrada;
};

BOOL CALLBACK mirar(HWND h, LPARAM p) {
  Busqueda* b = reinterpret_cast<Busqueda*>(p);
  if (!IsWindowVisible(h)) return TRUE;
  char texto[256] = "";
  if (b->titulo) {
    GetWindowTextA(h, texto, sizeof texto);
    if (strcmp(texto, b->titulo) != 0) return TRUE;
  }
  if (b->clase) {
    GetClassNameA(h, texto, sizeof texto);
    if (strcmp(texto, b->clase) != 0) return TRUE;
  }
  b->encontrada = h;
  return FALSE;
}

HWND buscar(const char* titulo, const char* clase) {
  Busqueda b = {titulo, clase, nullptr};
  EnumWindows(mirar, reinterpret_cast<LPARAM>(&b));
  return b.encontrada;
}

HWND esperar(const char* titulo, const char* clase, double segundos) {
  DWORD fin = GetTickCount() + static_cast<DWORD>(segundos * 1000);
  for (;;) {
    HWND h = buscar(titulo, clase);
    if (h || static_cast<LONG>(GetTickCount() - fin) > 0) return h;
    Sleep(100);
  }
}

int imprimir_rect(HWND h) {
  if (!h) return 1;
  RECT r;
  GetWindowRect(h, &r);
  printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  return 0;
}

int boton(const char* titulo, const char* texto) {
  HWND ventana = buscar(titulo, nullptr);
  if (!ventana) return 1;
  HWND b = FindWindowExA(ventana, nullptr, "button", texto);
  if (!b) return 1;
  RECT r;
  GetWindowRect(b, &r);
  printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return 0;
}

BOOL CALLBACK texto_hijo(HWND h, LPARAM) {
  char texto[2048] = "";
  if (GetWindowTextA(h, texto, sizeof texto) > 0) printf("%s\n", texto);
  return TRUE;
}

int textos(const char* titulo) {
  HWND ventana = buscar(titulo, nullptr);
  if (!ventana) return 1;
  EnumChildWindows(ventana, texto_hijo, 0);
  return 0;
}

int lanzar(const char* mostrar, const char* programa) {
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  if (strcmp(mostrar, "-") != 0) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(atoi(mostrar));
  }
  char orden[MAX_PATH + 2];
  snprintf(orden, sizeof orden, "\"%s\"", programa);
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(nullptr, orden, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 255;
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD codigo = 255;
  GetExitCodeProcess(pi.hProcess, &codigo);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  printf("nCmdShow %lu\n", static_cast<unsigned long>(codigo));
  return 0;
}

int tablero(int argc, char** argv) {
  if (!tablero_abrir(nullptr)) return 1;
  const char* que = argc > 0 ? argv[0] : "";
  if (strcmp(que, "mantener") == 0 && argc >= 3) {
    tablero_reiniciar();
    tablero_modelo(false);
    printf("listo %s\n", tablero_ruta());
    fflush(stdout);
    DWORD fin = GetTickCount() + static_cast<DWORD>(atoi(argv[2])) * 1000;
    while (GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES &&
           static_cast<LONG>(GetTickCount() - fin) < 0)
      Sleep(100);
    return 0;
  }
  if (strcmp(que, "salidas") == 0) {
    printf("%u\n", tablero_salidas());
    return 0;
  }
  if (strcmp(que, "datos") == 0 || strcmp(que, "traza") == 0) {
    static AccesoPuerto buf[TABLERO_TRAZA_CAPACIDAD];
    uint32_t n = tablero_traza(buf, TABLERO_TRAZA_CAPACIDAD, 0);
    bool solo_datos = strcmp(que, "datos") == 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (solo_datos) {
        if (buf[i].escritura && buf[i].puerto == 888) printf("%u\n", buf[i].valor);
      } else {
        printf("%c%u=%u\n", buf[i].escritura ? 'W' : 'R', buf[i].puerto, buf[i].valor);
      }
    }
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc >= 4 && strcmp(argv[1], "ventana") == 0)
    return imprimir_rect(esperar(argv[2], nullptr, atof(argv[3])));
  if (argc >= 4 && strcmp(argv[1], "clase") == 0)
    return imprimir_rect(esperar(nullptr, argv[2], atof(argv[3])));
  if (argc >= 4 && strcmp(argv[1], "oculta") == 0) {
    DWORD fin = GetTickCount() + static_cast<DWORD>(atof(argv[3]) * 1000);
    while (buscar(argv[2], nullptr)) {
      if (static_cast<LONG>(GetTickCount() - fin) > 0) return 1;
      Sleep(100);
    }
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "texto") == 0) return textos(argv[2]);
  if (argc >= 4 && strcmp(argv[1], "boton") == 0) return boton(argv[2], argv[3]);
  if (argc >= 4 && strcmp(argv[1], "lanzar") == 0) return lanzar(argv[2], argv[3]);
  if (argc >= 3 && strcmp(argv[1], "tablero") == 0) return tablero(argc - 2, argv + 2);
  fprintf(stderr, "uso: ayudante_wine ventana|clase|oculta|texto|boton|lanzar|tablero ...\n");
  return 2;
}
