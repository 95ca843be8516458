/* SPDX-License-Identifier: MIT */
/* Three swings between the turning limits: right to input 2, left to input 1, right again. */
#include <unistd.h>

#include "primitivas_talda.h"

static void hasta(int limite) {
  int i;
  for (i = 0; i < 400 && !SD(limite); ++i) usleep(20000); /* at most 8 s per swing */
}

int main(void) {
  int vez;
  for (vez = 0; vez < 3; ++vez) {
    int derecha = vez % 2 == 0;
    M1(derecha ? 'D' : 'I');
    hasta(derecha ? 2 : 1);
    M1('P');
  }
  return 0;
}
