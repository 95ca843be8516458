// SPDX-License-Identifier: MIT
// The automatic window's procedure: commands in automatic mode, no pictures.
#include "ordenes.h"
#include "ventanas_ruzi.h"

LRESULT CALLBACK WindowProcedureAutomatico(HWND ventana, UINT mensaje, WPARAM wParam,
                                           LPARAM lParam) {
  return procedimiento_control(ventana, mensaje, wParam, lParam, 1, false);
}
