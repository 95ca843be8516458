// The automatic window's procedure.
#include "ordenes.h"
#include "ventanas_ruzi.h"

LRESULT CALLBACK WindowProcedureAutomatico(HWND ventana, UINT mensaje, WPARAM wParam,
                                           LPARAM lParam) {
  switch (mensaje) {
    case WM_CREATE:
      crear_botones_control(ventana);
      return 0;
    case WM_COMMAND:
      orden_control(ventana, LOWORD(wParam), 1, false);
      return 0;
    case WM_CLOSE:
      ShowWindow(ventana, SW_HIDE);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(ventana, mensaje, wParam, lParam);
  }
}
