/* SPDX-License-Identifier: MIT */
/* falla: dos veces al limite derecho
 * Counts its swings from 1: one swing short. */
#include <unistd.h>

#include "primitivas_talda.h"

static void hasta(int limite) {
  int i;
  for (i = 0; i < 400 && !SD(limite); ++i) usleep(20000);
}

int main(void) {
  int vez;
  for (vez = 1; vez < 3; ++vez) {
    int derecha = vez % 2 == 1;
    M1(derecha ? 'D' : 'I');
    hasta(derecha ? 2 : 1);
    M1('P');
  }
  return 0;
}
