/* SPDX-License-Identifier: MIT */
/* primitivas_talda: primitives of the parallel-port controller board.
 *
 * Load the library by name (libprimitivas_talda.so.1, primitivas_talda.dll) and look the
 * primitives up by these exact, case-sensitive names, or link against it (pkg-config
 * primitivas_talda, or find_package(primitivas_talda) and primitivas_talda::primitivas_talda).
 * The port-I/O library "io" (libio.so, io.dll) must lie next to it.
 *
 * Each primitive runs on the caller's thread; the first one binds io, and unloading the
 * library (or the end of the process) releases it. Loading and unloading touch no port, and
 * unloading leaves the board's outputs as they were. Every process that loads the library
 * has its own state. Calls from several threads of one process are carried out one board
 * sequence at a time, but a client should not rely on more than that.
 *
 * No primitive reports an error: an argument out of range does nothing (or gives 0, see
 * each one). Arrays belong to the caller and must have room for the number of elements
 * stated; a null array pointer does nothing (the board is not touched).
 *
 * Output lines and inputs are numbered 1..8 (bit n-1 of the byte). Motor k (1..4) runs on
 * lines 2k-1 and 2k; a motor code is 'D' (68), 'I' (73) or 'P' (80, stopped).
 */
#ifndef PRIMITIVAS_TALDA_H
#define PRIMITIVAS_TALDA_H

#include <stdint.h>

#if defined(_WIN32)
#define PRIM_CALL __stdcall
#define PRIM_EXPORT
#else
#define PRIM_CALL
#define PRIM_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Output lines. The library remembers the last output byte it wrote (the shadow, 0 at load);
 * single-line changes write the whole byte built from it, also when the line already is so,
 * and so switch off whatever another process alone had switched on. */
PRIM_EXPORT void PRIM_CALL CONECTA(int32_t linea);     /* line on; outside 1..8: nothing */
PRIM_EXPORT void PRIM_CALL DESCONECTA(int32_t linea);  /* line off; outside 1..8: nothing */
PRIM_EXPORT void PRIM_CALL APAGA(int32_t linea);       /* the same as DESCONECTA */
PRIM_EXPORT void PRIM_CALL SALIDA(int32_t valor);      /* whole byte 0..255; else nothing */
PRIM_EXPORT void PRIM_CALL EnviaOcteto(int32_t valor); /* the same as SALIDA */
PRIM_EXPORT void PRIM_CALL CONECTAR(void);             /* all eight lines on */
PRIM_EXPORT void PRIM_CALL DESCONECTAR(void);          /* all eight lines off */

/* Reports from the shadow; they never touch the port. */
PRIM_EXPORT int32_t PRIM_CALL VS_INT(void);                  /* the shadow, 0..255 */
PRIM_EXPORT void PRIM_CALL SALIDA_INT(int32_t estados[8]);   /* 1/0 per line */
PRIM_EXPORT void PRIM_CALL M_INT(uint8_t codigos[4]);        /* code per motor; no terminating 0 */
PRIM_EXPORT void PRIM_CALL CONECTADO_INT(uint8_t marcas[4]); /* 1 where the code is not 'P' */

/* Motors. Only the low 8 bits of the code count, compared case-sensitively; any other code
 * does nothing. The line that goes off is written first, so a change of direction never
 * shows both lines on. Both lines on (from SALIDA or CONECTA) reads back as 'P'. */
PRIM_EXPORT void PRIM_CALL M1(int32_t codigo);
PRIM_EXPORT void PRIM_CALL M2(int32_t codigo);
PRIM_EXPORT void PRIM_CALL M3(int32_t codigo);
PRIM_EXPORT void PRIM_CALL M4(int32_t codigo);
PRIM_EXPORT void PRIM_CALL M(const uint8_t codigos[4]); /* M1..M4 with codigos[0..3]; an
                                                         * undefined code skips its motor */

/* Digital inputs (1 = active). */
PRIM_EXPORT int32_t PRIM_CALL VE_INT(void);           /* the input byte */
PRIM_EXPORT int32_t PRIM_CALL SD(int32_t n);          /* 0/1 from one read; n <= 0 gives 1,
                                                       * n > 8 gives 0 (the read is made) */
PRIM_EXPORT int32_t PRIM_CALL entrada(int32_t n);     /* the same as SD */
PRIM_EXPORT void PRIM_CALL SD_INT(int32_t marcas[8]); /* all eight from one read */
/* Until input n is active (inactive): polls the board without pause and returns at the first
 * read that shows it. No time-out. n outside 1..8 returns at once without a read. */
PRIM_EXPORT void PRIM_CALL EsperaOn(int32_t n);
PRIM_EXPORT void PRIM_CALL EsperaOff(int32_t n);

/* Analog channels: whole volts 0..4 (raw * 5 / 256) for the masks 1, 2, 4, 8, or the raw
 * value 0..255. SA_INT fills volts[0..3] from the masks 1, 2, 4, 8 in that order. */
PRIM_EXPORT int32_t PRIM_CALL SAW(void);
PRIM_EXPORT int32_t PRIM_CALL SAX(void);
PRIM_EXPORT int32_t PRIM_CALL SAY(void);
PRIM_EXPORT int32_t PRIM_CALL SAZ(void);
PRIM_EXPORT void PRIM_CALL SA_INT(int32_t voltios[4]);
PRIM_EXPORT int32_t PRIM_CALL
leeanalogica(int32_t canal); /* mask = canal for 1..4; else 0, no read */

/* Waits the whole seconds of `tiempo`: the fraction is dropped, so anything below 1
 * (negative and NaN included) returns at once. At most 2147483647 s (about 68 years): a
 * larger time, infinity included, waits that long. */
PRIM_EXPORT void PRIM_CALL segundos(float tiempo);

#ifdef __cplusplus
}
#endif

#endif /* PRIMITIVAS_TALDA_H */
