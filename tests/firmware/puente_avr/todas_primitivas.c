/* SPDX-License-Identifier: MIT */
/* A client that calls every primitive of primitivas_talda once or more, in a fixed order,
 * and prints what each read gives: run on the bridge and on the simulated board directly,
 * the two runs must print the same and leave the same board changes. The board's inputs
 * are set beforehand so that EsperaOn(7) and EsperaOff(8) return at once. */
#include <stdio.h>

#include "primitivas_talda.h"

int main(void) {
  int32_t estados[8], marcas[8], voltios[4];
  uint8_t codigos[4], conectados[4];
  const uint8_t todos[4] = {'D', 'I', 'P', 'D'};
  int i;

  CONECTA(1);
  CONECTA(4);
  printf("VS_INT %d\n", (int)VS_INT());
  DESCONECTA(1);
  APAGA(4);
  SALIDA(0x5A);
  EnviaOcteto(0x5A); /* the same byte again: nothing changes on the lines */
  CONECTAR();
  DESCONECTAR();
  SALIDA(1); /* then the analog mask 1: the same byte on the data lines */
  printf("SAW %d SAX %d SAY %d SAZ %d\n", (int)SAW(), (int)SAX(), (int)SAY(), (int)SAZ());
  SALIDA(1); /* and the output byte 1 after the mask 1 */
  SA_INT(voltios);
  printf("SA_INT %d %d %d %d\n", (int)voltios[0], (int)voltios[1], (int)voltios[2],
         (int)voltios[3]);
  for (i = 1; i <= 4; ++i) printf("leeanalogica %d %d\n", i, (int)leeanalogica(i));
  M1('D');
  M2('I');
  M3('D');
  M4('I');
  M_INT(codigos);
  CONECTADO_INT(conectados);
  printf("M_INT %c%c%c%c CONECTADO_INT %d%d%d%d\n", codigos[0], codigos[1], codigos[2], codigos[3],
         conectados[0], conectados[1], conectados[2], conectados[3]);
  M(todos);
  SALIDA_INT(estados);
  printf("SALIDA_INT");
  for (i = 0; i < 8; ++i) printf(" %d", (int)estados[i]);
  printf("\nVE_INT %d\n", (int)VE_INT());
  for (i = 0; i <= 9; ++i) printf("SD %d %d entrada %d\n", i, (int)SD(i), (int)entrada(i));
  SD_INT(marcas);
  printf("SD_INT");
  for (i = 0; i < 8; ++i) printf(" %d", (int)marcas[i]);
  printf("\n");
  EsperaOn(7);
  EsperaOff(8);
  segundos(0.5f);
  M1('P');
  M2('P');
  M3('P');
  M4('P');
  printf("VS_INT %d\n", (int)VS_INT());
  return 0;
}
