/* SPDX-License-Identifier: MIT */
/* falla: para en medio segundo
 * Watches the wrong limit (input 2, the right one): the crane reaches the left limit and
 * the motor keeps pushing against it. */
#include <unistd.h>

#include "primitivas_talda.h"

int main(void) {
  int i;
  M1('I');
  for (i = 0; i < 250 && !SD(2); ++i) usleep(20000);
  M1('P');
  return 0;
}
