/* SPDX-License-Identifier: MIT */
/* A client program that calls every one of the 29 primitives, with fixed arguments, and
 * prints what each gave: run on the simulated board directly and through a board server,
 * both its output and the board's trace must be the same. Expects the crane model off,
 * inputs 0x05 (1 and 3 active) and analog channels set beforehand. */
#include <stdio.h>

#include "primitivas_talda.h"

int main(void) {
  int32_t e[8], v[4], i;
  uint8_t c[4];
  const uint8_t codigos[4] = {'D', 'I', 'P', 'D'};
  CONECTA(1);
  CONECTA(8);
  DESCONECTA(1);
  APAGA(8);
  SALIDA(0xA5);
  EnviaOcteto(0x3C);
  CONECTAR();
  DESCONECTAR();
  printf("VS_INT %d\n", (int)VS_INT());
  M1('D');
  M2('I');
  M3('D');
  M4('I');
  M3('P');
  M(codigos);
  M_INT(c);
  printf("M_INT %c%c%c%c\n", c[0], c[1], c[2], c[3]);
  CONECTADO_INT(c);
  printf("CONECTADO_INT %d%d%d%d\n", c[0], c[1], c[2], c[3]);
  SALIDA_INT(e);
  printf("SALIDA_INT");
  for (i = 0; i < 8; ++i) printf(" %d", (int)e[i]);
  printf("\nVE_INT %d\n", (int)VE_INT());
  printf("SD %d %d %d\n", (int)SD(1), (int)SD(2), (int)SD(9));
  printf("entrada %d\n", (int)entrada(3));
  SD_INT(e);
  printf("SD_INT");
  for (i = 0; i < 8; ++i) printf(" %d", (int)e[i]);
  printf("\n");
  EsperaOn(1);
  EsperaOff(2);
  printf("SAW %d SAX %d SAY %d SAZ %d\n", (int)SAW(), (int)SAX(), (int)SAY(), (int)SAZ());
  SA_INT(v);
  printf("SA_INT %d %d %d %d\n", (int)v[0], (int)v[1], (int)v[2], (int)v[3]);
  printf("leeanalogica %d %d\n", (int)leeanalogica(4), (int)leeanalogica(5));
  segundos(0.5f);
  DESCONECTAR();
  return 0;
}
