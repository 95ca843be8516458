// SPDX-License-Identifier: MIT
// Start-up of the crane program: classes, windows, picture library, watcher, message loop.
#include <cstdio>
#include <cstdlib>

#include "enlace.h"
#include "senales.h"
#include "traduccion.h"
#include "ventanas_ruzi.h"
#include "vigilante.h"
#ifndef _WIN32
#include "fin_urgente.h"
#include "pantalla_x11.h"
#endif

namespace {

void llenar_clase(WNDCLASSEXA* c, HINSTANCE inst, const char* nombre, WNDPROC procedimiento) {
  c->hInstance = inst;
  c->lpszClassName = nombre;
  c->lpfnWndProc = procedimiento;
  c->style = CS_DBLCLKS;
  c->cbSize = sizeof(WNDCLASSEXA);
#ifdef _WIN32
  // Ruzi.exe's own icon (resource 1, drawn at build time).
  c->hIcon = LoadIconA(inst, MAKEINTRESOURCEA(1));
  c->hIconSm = c->hIcon;
#else
  c->hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  c->hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
#endif
  c->hCursor = LoadCursorA(nullptr, IDC_ARROW);
  c->lpszMenuName = nullptr;
  c->cbClsExtra = 0;
  c->cbWndExtra = 0;
  // System colour index 0 (the scroll-bar colour) plus one.
  c->hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(1));
}

}  // namespace

int WINAPI WinMain(HINSTANCE hThisInstance, HINSTANCE, LPSTR, int nCmdShow) {
  // Ruzi's own lines on standard error in the user's language; its windows keep their texts.
  traduccion_iniciar(nullptr);
  senales_bloquear();
#ifndef _WIN32
  pantalla_al_perderse(ruzi_sin_pantalla);
#endif
  instancia = hThisInstance;
  HWND hwnd;
  MSG messages = {};
  WNDCLASSEXA wincl = {};

  // 1. The three class records.
  wincl2 = WNDCLASSEXA{};
  wincl3 = WNDCLASSEXA{};
  llenar_clase(&wincl, hThisInstance, szNombreClase, WindowProcedure);
  llenar_clase(&wincl2, hThisInstance, szClaseManual, WindowProcedureManual);
  llenar_clase(&wincl3, hThisInstance, szClaseAutomatico, WindowProcedureAutomatico);

  // 2-3. The main window; its WM_CREATE opens the picture window with "ruzi.bmp". A
  // refused window posts the quit request and the loop below ends on it at once.
  if (!RegisterClassExA(&wincl)) return 0;
  hwnd = CreateWindowExA(0, szNombreClase, "Ruzi", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                         CW_USEDEFAULT, 370, 200, nullptr, nullptr, hThisInstance, nullptr);

  // 4-7. The control windows, hidden, owned by the main window.
  if (!RegisterClassExA(&wincl2)) return 0;
  hwnd2 = CreateWindowExA(0, szClaseManual, "Manual", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, 560, 250, hwnd, nullptr, hThisInstance, nullptr);
  if (!RegisterClassExA(&wincl3)) return 0;
  hwnd3 = CreateWindowExA(0, szClaseAutomatico, "Automatico", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, 560, 250, hwnd, nullptr, hThisInstance, nullptr);

  // 8.
  ShowWindow(hwnd, nCmdShow);

  // 9. Video was started by the first video mode already; this finds it started.
  if (enlace.SDL_Init(SDL_INIT_VIDEO) < 0) {
    std::printf("No se pudo inicializar SDL: %s\n", enlace.SDL_GetError());
    std::fflush(stdout);
    return 1;
  }

  // 10. The watcher.
  hilo_vigilante = enlace.CreateThread(nullptr, 0, Comprobar_Sensor, nullptr, 0, nullptr);
  if (!hilo_vigilante) {
    MessageBoxA(nullptr, "Error al crear el hilo", "Welcome Message", MB_OKCANCEL);
    return 0;
  }
  senales_atender(hwnd);

  // 11.
  while (GetMessageA(&messages, nullptr, 0, 0)) {
    TranslateMessage(&messages);
    DispatchMessageA(&messages);
  }

  // The watcher ends before io is released from the exit list, on every way out.
  if (!vigilante_detener()) {
    // It holds, or waits for, the board lock that the release needs: end now, with the
    // outputs as they are, and without the exit list (the release of io among it).
    std::fprintf(stderr, _("Ruzi: ending without releasing the io library\n"));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(static_cast<int>(messages.wParam));
  }

  // 12-13.
  enlace.SDL_Quit();
  senales_terminar();
  return static_cast<int>(messages.wParam);
}
