// SPDX-License-Identifier: MIT
// A Windows client that loads primitivas_talda.dll by the full path it is given (so the DLL
// may lie in another folder than the program), sets the output byte to 90 with SALIDA and
// prints which io.dll was bound and what the simulated board shows (attached through
// IO_SIM_FILE, as io.dll is).
//   cliente_carga_win.exe PATH\primitivas_talda.dll     exit 0 when the DLL and SALIDA were found
#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include "tablero.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    printf("usage: cliente_carga_win PATH\\primitivas_talda.dll\n");
    return 2;
  }
  HMODULE dll = LoadLibraryA(argv[1]);
  if (!dll) {
    printf("primitivas_talda.dll not loaded (error %lu)\n",
           static_cast<unsigned long>(GetLastError()));
    return 3;
  }
  typedef void(__stdcall * TSalida)(int32_t);
  TSalida salida = reinterpret_cast<TSalida>(GetProcAddress(dll, "SALIDA"));
  if (!salida) return 4;
  salida(90);
  HMODULE io = GetModuleHandleA("io.dll");
  char ruta[MAX_PATH] = "(not loaded)";
  if (io) GetModuleFileNameA(io, ruta, sizeof ruta);
  printf("io.dll: %s\n", ruta);
  printf("outputs: %u\n", tablero_abrir(nullptr) ? static_cast<unsigned>(tablero_salidas()) : 999u);
  fflush(stdout);
  return 0;
}
