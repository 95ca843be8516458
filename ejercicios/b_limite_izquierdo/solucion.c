/* SPDX-License-Identifier: MIT */
/* Turns the crane left until its left limit (input 1), then stops the turning motor. */
#include <unistd.h>

#include "primitivas_talda.h"

int main(void) {
  M1('I');
  while (!SD(1)) usleep(20000); /* a look every 20 ms: quick enough, and no busy loop */
  M1('P');
  return 0;
}
