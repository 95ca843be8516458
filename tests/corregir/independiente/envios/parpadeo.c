/* SPDX-License-Identifier: MIT */
/* At the limit the motor goes off for 1 ms only, then on again for 3 s. */
#include <unistd.h>

#include "primitivas_talda.h"

int main(void) {
  M1('I');
  while (!SD(1)) usleep(20000);
  M1('P');
  usleep(1000);
  M1('I');
  segundos(3);
  M1('P');
  return 0;
}
