// The manual window's procedure.
#include "ordenes.h"
#include "ventanas_ruzi.h"

LRESULT CALLBACK WindowProcedureManual(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam) {
  switch (mensaje) {
    case WM_CREATE:
      crear_botones_control(ventana);
      return 0;
    case WM_COMMAND:
      orden_control(ventana, LOWORD(wParam), 0, true);
      return 0;
    case WM_CLOSE:
      // Hidden, not destroyed: the window lives as long as the main window.
      ShowWindow(ventana, SW_HIDE);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(ventana, mensaje, wParam, lParam);
  }
}
