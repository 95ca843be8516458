/* SPDX-License-Identifier: MIT */
/* A C client that links primitivas_talda.dll through its import library (no
 * LoadLibrary): the header's __stdcall declarations must meet the library's exports.
 * Writes 0x5A and reads it back from the shadow; exit code 0 when VS_INT gives 90. */
#include <stdio.h>

#include "primitivas_talda.h"

int main(void) {
  SALIDA(90);
  int32_t v = VS_INT();
  uint8_t codigos[4];
  M_INT(codigos);
  printf("VS_INT %d, M_INT %c%c%c%c\n", (int)v, codigos[0], codigos[1], codigos[2], codigos[3]);
  return v == 90 && codigos[0] == 'D' && codigos[1] == 'D' && codigos[2] == 'I' && codigos[3] == 'I'
             ? 0
             : 1;
}
