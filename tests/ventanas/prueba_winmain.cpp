// SPDX-License-Identifier: MIT
// A WinMain that checks what main() gave it: exit 0 when all is as Windows gives it,
// 10 + n for the n-th difference (ctest sees a non-zero exit).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ventanas.h"

int WINAPI WinMain(HINSTANCE instancia, HINSTANCE anterior, LPSTR linea, int mostrar) {
  const char* esperada = getenv("WINMAIN_ESPERADA");
  if (!instancia) return 11;
  if (anterior) return 12;
  if (!linea || !esperada || strcmp(linea, esperada) != 0) {
    printf("linea: [%s]\n", linea ? linea : "(null)");
    return 13;
  }
  if (mostrar != SW_SHOWDEFAULT) return 14;
  if (instancia != GetModuleHandleA(nullptr)) return 15;
  return 0;
}
