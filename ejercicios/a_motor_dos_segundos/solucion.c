/* SPDX-License-Identifier: MIT */
/* Motor 1 on (turning left, line 1) for two seconds, then off. */
#include "primitivas_talda.h"

int main(void) {
  M1('I');
  segundos(2);
  M1('P');
  return 0;
}
