/* SPDX-License-Identifier: MIT */
/* The bridge's pin map (version 1): the 17 signal lines of the board's DB-25 plug on the
 * ATmega328P's free pins, and the PC port's register semantics over them. PD0/PD1 stay the
 * serial link; PB6/PB7 hold the crystal; PC6 is reset.
 *
 *   data bits 0..5   PD2..PD7  (Uno/Nano D2..D7)   plug pins 2..7
 *   data bits 6..7   PB0..PB1  (D8, D9)            plug pins 8, 9
 *   control bit 0    PB2 (D10)   plug 1   nStrobe    inverted
 *   control bit 1    PB3 (D11)   plug 14  nAutoFeed  inverted
 *   control bit 2    PB4 (D12)   plug 16  nInit
 *   control bit 3    PB5 (D13)   plug 17  nSelectIn  inverted
 *   status bit 3     PC0 (A0)    plug 15  nError
 *   status bit 4     PC1 (A1)    plug 13  Select
 *   status bit 5     PC2 (A2)    plug 12  PaperEnd
 *   status bit 6     PC3 (A3)    plug 10  nAck
 *   status bit 7     PC4 (A4)    plug 11  Busy       inverted
 *   ground           GND         plug 18..25
 *
 * Shared by the firmware and the test bench, which models the board on these pins, so it
 * is plain C with no AVR header. */
#ifndef PUENTE_LINEAS_H
#define PUENTE_LINEAS_H

#define PUENTE_MAPA_VERSION 1
#define PUENTE_REVISION 1 /* the firmware's own revision, ANUNCIO byte 11 */

/* Register bits whose line is the inverse of the bit, as the PC hardware has them. */
#define PUENTE_CONTROL_INVERTIDOS 0x0B /* bits 0, 1, 3 */
#define PUENTE_ESTADO_INVERTIDOS 0x80  /* bit 7 */

/* Masks of each port's pins that carry plug lines. */
#define PUENTE_MASCARA_D 0xFC         /* data 0..5 on PD2..PD7 */
#define PUENTE_MASCARA_B_DATOS 0x03   /* data 6..7 on PB0..PB1 */
#define PUENTE_MASCARA_B_CONTROL 0x3C /* control 0..3 on PB2..PB5 */
#define PUENTE_MASCARA_C 0x1F         /* status 3..7 on PC0..PC4 */

/* Register value -> port bits and back (the levels on the pins, 1 = high). */
#define PUENTE_DATOS_A_D(v) ((unsigned char)(((v) << 2) & PUENTE_MASCARA_D))
#define PUENTE_DATOS_A_B(v) ((unsigned char)(((v) >> 6) & PUENTE_MASCARA_B_DATOS))
#define PUENTE_DATOS_DE(d, b) ((unsigned char)((((d)&PUENTE_MASCARA_D) >> 2) | (((b)&0x03) << 6)))
#define PUENTE_CONTROL_A_B(v) ((unsigned char)((((v) ^ PUENTE_CONTROL_INVERTIDOS) & 0x0F) << 2))
#define PUENTE_CONTROL_DE(b) \
  ((unsigned char)(((((b)&PUENTE_MASCARA_B_CONTROL) >> 2) ^ PUENTE_CONTROL_INVERTIDOS) & 0x0F))
/* Status pins -> register: bits 0..2 read 0, as the project's ports and boards give them. */
#define PUENTE_ESTADO_DE(c) \
  ((unsigned char)(((((c)&PUENTE_MASCARA_C) << 3)) ^ PUENTE_ESTADO_INVERTIDOS))
/* Register -> the levels the board must put on the status pins for a read to give it. */
#define PUENTE_ESTADO_A_C(v) \
  ((unsigned char)((((v) ^ PUENTE_ESTADO_INVERTIDOS) >> 3) & PUENTE_MASCARA_C))

/* A PC port's power-on registers, as the project's boards start: data 0, control 0. */
#define PUENTE_DATOS_INICIO 0x00
#define PUENTE_CONTROL_INICIO 0x00

#endif
