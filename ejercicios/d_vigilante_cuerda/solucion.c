/* SPDX-License-Identifier: MIT */
/* A watcher of the rope's limits in automatic mode: every 250 ms it reads the inputs; the
 * low limit (input 3) sets the rope motor to take in (line 4), the high limit (input 4) to
 * let out (line 3). The motor is set through M2, so its two lines are never on together. */
#include <unistd.h>

#include "primitivas_talda.h"

int main(void) {
  int vuelta;
  M2('I');                                  /* line 3: let the rope out */
  for (vuelta = 0; vuelta < 44; ++vuelta) { /* 11 s */
    int e;
    usleep(250000);
    e = VE_INT();
    if (e == 4)
      M2('D'); /* low limit alone: take the rope in (line 4) */
    else if (e == 8)
      M2('I'); /* high limit alone: let it out (line 3) */
  }
  M2('P');
  return 0;
}
