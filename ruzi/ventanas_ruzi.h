// SPDX-License-Identifier: MIT
// The crane program's windows: program-wide values set by start-up, the three window
// procedures and the entry.
#pragma once

#include "ventanas.h"

extern const char szNombreClase[];      // "Ruzi", the main window's class
extern const char szClaseManual[];      // the manual window's class
extern const char szClaseAutomatico[];  // the automatic window's class
extern HINSTANCE instancia;             // the instance WinMain received
extern WNDCLASSEXA wincl2;              // class record of the manual window
extern WNDCLASSEXA wincl3;              // class record of the automatic window
extern HWND hwnd2;                      // the manual window, set once by start-up
extern HWND hwnd3;                      // the automatic window, set once by start-up

// Main window: WM_CREATE makes its three buttons and shows "ruzi.bmp" (-1 refuses the
// window when the picture window cannot be opened); commands 1 "Manual" and 2
// "Automatico" show hwnd2 / hwnd3; 3 "Salir" stops the watcher, writes the output byte 0
// and closes the window; WM_DESTROY posts the quit request. Result 0 for every command.
LRESULT CALLBACK WindowProcedure(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam);

// Manual window: commands 1-9 set a motor and manual mode (the motion commands show their
// picture first), then write the new output byte; 10 "Volver" sets manual mode, writes 0
// and hides the window; WM_CLOSE hides it and writes nothing.
LRESULT CALLBACK WindowProcedureManual(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam);

// Automatic window: as the manual one in automatic mode, without pictures.
LRESULT CALLBACK WindowProcedureAutomatico(HWND ventana, UINT mensaje, WPARAM wParam,
                                           LPARAM lParam);

// The entry (main.cpp): declared by <windows.h>, and on Linux by ventanas.h, whose `winmain`
// library calls it from main(). Returns the exit code: 0 after the message loop, 0 when a
// class cannot be registered or no thread starts, 1 when SDL_Init fails.
