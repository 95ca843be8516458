// SPDX-License-Identifier: MIT
// The main window's procedure.
#include "estado_grua.h"
#include "imagen.h"
#include "ordenes.h"
#include "ventanas_ruzi.h"
#include "vigilante.h"

LRESULT CALLBACK WindowProcedure(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam) {
  switch (mensaje) {
    case WM_CREATE:
      crear_boton(ventana, 1, "Manual", 10, 30);
      crear_boton(ventana, 2, "Automatico", 200, 30);
      crear_boton(ventana, 3, "Salir", 100, 100);
      return mostrar_imagen("ruzi.bmp") ? 0 : -1;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case 1: ShowWindow(hwnd2, SW_SHOWNORMAL); break;
        case 2: ShowWindow(hwnd3, SW_SHOWNORMAL); break;
        case 3:
          // The watcher goes first, so that the 0 is the last byte the board receives.
          vigilante_detener();
          apagar_salidas();
          SendMessageA(ventana, WM_CLOSE, 0, 0);
          break;
        default: break;
      }
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(ventana, mensaje, wParam, lParam);
  }
}
