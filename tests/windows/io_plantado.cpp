// SPDX-License-Identifier: MIT
// A planted io.dll: what an attacker would leave in the working directory. Loading it
// leaves a mark, "plantado_cargado.txt", in the current directory; its PortOut would drive
// nothing. The binding must never load it.
#include <windows.h>

#include <stdint.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD motivo, LPVOID) {
  if (motivo == DLL_PROCESS_ATTACH) {
    HANDLE f = CreateFileA("plantado_cargado.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  return TRUE;
}

extern "C" void __stdcall PortOut(int32_t, int32_t) {}
extern "C" int32_t __stdcall PortIn(int32_t) { return 0; }
