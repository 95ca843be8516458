/* SPDX-License-Identifier: MIT */
/* A client of primitivas_talda: runs motor 1 one way, then the other, stops it, and reads
 * input 1. Build: cc motor.c $(pkg-config --cflags --libs primitivas_talda) -o motor */
#include <stdio.h>

#include "primitivas_talda.h"

int main(void) {
  uint8_t codigos[4];

  M1('D');
  M_INT(codigos);
  printf("M1 D: salidas %d, motor 1 %c\n", (int)VS_INT(), codigos[0]);

  M1('I');
  M_INT(codigos);
  printf("M1 I: salidas %d, motor 1 %c\n", (int)VS_INT(), codigos[0]);

  M1('P');
  M_INT(codigos);
  printf("M1 P: salidas %d, motor 1 %c\n", (int)VS_INT(), codigos[0]);

  printf("entrada 1: %d\n", (int)SD(1));
  return 0;
}
