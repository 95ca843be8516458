// SPDX-License-Identifier: MIT
// The ten buttons and the commands the two control windows share.
#pragma once

#include <cstdint>

#include "ventanas.h"

// Creates the ten buttons of a control window (ids 1-10) as children of `ventana`.
void crear_botones_control(HWND ventana);

// Runs control-window command `id` in mode `modo` (0 manual, 1 automatic). Motor commands
// 1-9 show the command's picture when `con_imagenes` (motion commands only), then store
// their motor value and the mode and write the output update, one step under
// cerrojo_tablero: the motor starts once its picture is shown. 10 "Volver" stores the mode, writes
// 0, then sends WM_CLOSE to `ventana`. Other ids do nothing.
void orden_control(HWND ventana, int32_t id, int32_t modo, bool con_imagenes);

// The procedure both control windows share: WM_CREATE makes the ten buttons, WM_COMMAND
// runs orden_control in `modo`, WM_CLOSE hides the window (it lives as long as the main
// window), WM_DESTROY posts the quit request; the rest goes to DefWindowProcA.
LRESULT procedimiento_control(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam,
                              int32_t modo, bool con_imagenes);

// The creation of one push button (class "button", WS_CHILD | WS_VISIBLE |
// BS_DEFPUSHBUTTON, 150 x 40) with control id `id`.
void crear_boton(HWND padre, int32_t id, const char* titulo, int32_t x, int32_t y);
