// SPDX-License-Identifier: MIT
// A GUI-subsystem program built like Ruzi.exe (mingw-w64's WinMain start-up) that ends with
// the show command its WinMain received as exit code: the start-up information's
// wShowWindow when it carries STARTF_USESHOWWINDOW, else SW_SHOWDEFAULT (10).
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int nCmdShow) { return nCmdShow; }
