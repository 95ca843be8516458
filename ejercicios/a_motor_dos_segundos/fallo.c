/* SPDX-License-Identifier: MIT */
/* falla: apagado al final
 * Forgets to stop the motor: line 1 stays on after the program ends. */
#include "primitivas_talda.h"

int main(void) {
  M1('I');
  segundos(2);
  return 0;
}
