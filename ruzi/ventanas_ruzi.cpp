// SPDX-License-Identifier: MIT
// The program-wide values of the crane program's windows.
#include "ventanas_ruzi.h"

const char szNombreClase[] = "Ruzi";
const char szClaseManual[] = "RuziManual";
const char szClaseAutomatico[] = "RuziAutomatico";
HINSTANCE instancia = nullptr;
WNDCLASSEXA wincl2;
WNDCLASSEXA wincl3;
HWND hwnd2 = nullptr;
HWND hwnd3 = nullptr;
