// SPDX-License-Identifier: MIT
// The manual window's procedure: commands in manual mode, with the motion pictures.
#include "ordenes.h"
#include "ventanas_ruzi.h"

LRESULT CALLBACK WindowProcedureManual(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam) {
  return procedimiento_control(ventana, mensaje, wParam, lParam, 0, true);
}
