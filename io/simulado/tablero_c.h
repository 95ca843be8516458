/* SPDX-License-Identifier: MIT */
/* The simulated board as a plain C interface, exported by libio.so (io.dll) beside the
 * port entry points, for clients in other languages (Python through ctypes) and for tests
 * of students' programs: attach a board file, put the board at power-on, set the inputs
 * and analog channels, switch the crane model, read the outputs, inputs, axes and the
 * trace of port accesses.
 *
 * Only fixed-width integers, floats and pointers to them cross this interface. Every
 * function is safe to call from several threads and processes at once; each attaches on
 * first use (the IO_SIM_FILE setting, else the default file) when no board is attached.
 * The board these functions reach is the one the io entry points of the same library
 * drive, so a process that loads libio.so once sees its own port accesses here.
 * Arguments out of range do nothing (or give 0); a null pointer does nothing. On Windows
 * every function is __stdcall and exported under its plain name.
 */
#ifndef TABLERO_C_H
#define TABLERO_C_H

#include <stdint.h>

#if defined(_WIN32)
#define SIMULADO_CALL __stdcall
#define SIMULADO_EXPORTA
#else
#define SIMULADO_CALL
#define SIMULADO_EXPORTA __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Changes whenever a structure below changes its layout; a client checks it and
 * simulado_tam_acceso() before it reads records. */
#define SIMULADO_VERSION 1

/* One port access as the board saw it. 56 bytes, no padding. */
typedef struct SimuladoAcceso {
  uint32_t orden;                  /* running number over all processes, from 1 */
  int32_t puerto;                  /* 888 data, 889 status, 890 control, or any other address */
  int32_t valor;                   /* the byte written or read, 0..255 */
  int32_t escritura;               /* 1 write, 0 read */
  int32_t pid;                     /* the process that made it */
  int32_t repeticiones;            /* further repetitions folded into this record (polling runs) */
  int32_t seg, nseg;               /* board clock at the access: seconds and nanoseconds */
  int32_t seg_ultimo, nseg_ultimo; /* board clock at its last repetition */
  uint8_t proceso[16];             /* the process's name, NUL-ended */
} SimuladoAcceso;

SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_version(void);
SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_tam_acceso(void); /* sizeof(SimuladoAcceso) */

/* Attaches to the board file `ruta` (null or "": IO_SIM_FILE, else the default), letting
 * go of one already attached. A missing file is created with a board at power-on. 1 when
 * attached, 0 when the file cannot be used (the reason goes to standard error). */
SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_abrir(const char* ruta);
/* Copies the attached file's path, NUL-ended, into destino (tam bytes) when it fits;
 * returns its length, 0 when no board is attached (does not attach). */
SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_ruta(char* destino, int32_t tam);
SIMULADO_EXPORTA void SIMULADO_CALL simulado_cerrar(void); /* lets go; the file stays */

/* Power-on: outputs, registers, inputs and channels 0, nothing forced, trace emptied (its
 * numbering goes on), crane at mid-travel. The model switch and run folding stay. */
SIMULADO_EXPORTA void SIMULADO_CALL simulado_reiniciar(void);

SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_salidas(void);  /* output latch 0..255 */
SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_entradas(void); /* inputs shown, 1 = active */
/* The inputs' own values (switches): all eight as a byte 0..255, or input n (1..8) on
 * (activa 1) or off (0). While the crane model runs, inputs 1..6 show its limits. */
SIMULADO_EXPORTA void SIMULADO_CALL simulado_poner_entradas(int32_t byte);
SIMULADO_EXPORTA void SIMULADO_CALL simulado_poner_entrada(int32_t n, int32_t activa);
/* Holds input n (1..8) at valor (1 active, 0 inactive) over everything; -1 lets it go. */
SIMULADO_EXPORTA void SIMULADO_CALL simulado_forzar_entrada(int32_t n, int32_t valor);
/* The status register reads valor (0..255) while control holds `control` (0..15); -1 ends it. */
SIMULADO_EXPORTA void SIMULADO_CALL simulado_forzar_estado(int32_t control, int32_t valor);

/* Analog channel 1..4 as converted now, 0..255 (0 for another channel); set it (valor
 * 0..255). Channel 1 follows the turning angle while the model runs. */
SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_analogica(int32_t canal);
SIMULADO_EXPORTA void SIMULADO_CALL simulado_poner_analogica(int32_t canal, int32_t valor);

/* The crane model on (1) or off (0), and its axes 0..1: ejes[0] turning (0 = left limit,
 * input 1), ejes[1] rope (0 = in, input 4), ejes[2] rail (0 = rear, input 6). */
SIMULADO_EXPORTA void SIMULADO_CALL simulado_modelo(int32_t activo);
SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_modelo_activo(void);
SIMULADO_EXPORTA void SIMULADO_CALL simulado_ejes(float ejes[3]);
SIMULADO_EXPORTA void SIMULADO_CALL simulado_poner_ejes(float giro, float cuerda, float rail);
/* The model's clock: real time (0, the default) or standing still except for
 * simulado_avanzar_reloj (1), for every process on the board. */
SIMULADO_EXPORTA void SIMULADO_CALL simulado_reloj_manual(int32_t activo);
SIMULADO_EXPORTA void SIMULADO_CALL simulado_avanzar_reloj(int32_t ms);

/* Trace. Copies up to `max` accesses with orden > desde, oldest first; returns how many.
 * Polling runs (the same reads over and over) are folded into counted records while run
 * folding is on (the default); off, every access is a record of its own. */
SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_traza(SimuladoAcceso* destino, int32_t max,
                                                      uint32_t desde);
SIMULADO_EXPORTA uint32_t SIMULADO_CALL simulado_ultimo_orden(void); /* 0 when none */
SIMULADO_EXPORTA void SIMULADO_CALL simulado_limpiar_traza(void);
SIMULADO_EXPORTA void SIMULADO_CALL simulado_rachas(int32_t activas);
SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_rachas_activas(void);

/* The board clock (monotonic, shared by every process of the machine). */
SIMULADO_EXPORTA void SIMULADO_CALL simulado_ahora(int32_t* seg, int32_t* nseg);
/* Waits until the board records a change numbered above `desde` or ms (0..) milliseconds
 * pass; returns the newest change's number (0 when none). Pass the last result back. */
SIMULADO_EXPORTA uint32_t SIMULADO_CALL simulado_esperar_cambio(uint32_t desde, int32_t ms);

#ifdef __cplusplus
}
#endif

#endif /* TABLERO_C_H */
