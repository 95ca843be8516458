/* SPDX-License-Identifier: MIT */
/* falla: sube tras el limite bajo
 * Reacts as the manual mode does (stops the rope at its limit) where the exercise asks for
 * the automatic reaction (reverse it). */
#include <unistd.h>

#include "primitivas_talda.h"

int main(void) {
  int vuelta;
  M2('I');
  for (vuelta = 0; vuelta < 44; ++vuelta) {
    int e;
    usleep(250000);
    e = VE_INT();
    if (e == 4 || e == 8) M2('P');
  }
  M2('P');
  return 0;
}
