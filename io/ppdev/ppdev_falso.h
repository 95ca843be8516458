// SPDX-License-Identifier: MIT
// A fake /dev/parportN for tests and benchmarks, put in place of the real system calls
// through the ppdev seam. It records every call, keeps the data and control registers,
// answers PPRSTATUS from a table indexed by the control value (so a test plays the
// board's side), and can be told to fail in each of the ways a real port fails.
// Not thread-safe by itself; the backend calls it under its own lock.
#pragma once

#include <cstdint>

enum : int32_t { LLAMADA_ABRIR = 1, LLAMADA_IOCTL = 2, LLAMADA_CERRAR = 3 };

struct LlamadaPpdev {
  int32_t tipo;         // LLAMADA_ABRIR, LLAMADA_IOCTL or LLAMADA_CERRAR
  unsigned long orden;  // the ioctl request (0 for open and close)
  uint8_t valor;        // byte written, or byte answered to a read
};

enum : int32_t { PPDEV_FALSO_MAX_REGISTRO = 4096 };

// Empties the record, clears every failure and puts the registers at power-on (data 0,
// control 0, status 0x78 for every control value), then installs the fake as the seam.
void ppdev_falso_instalar();
// Back to the real system calls.
void ppdev_falso_quitar();

// The calls so far, oldest first (at most PPDEV_FALSO_MAX_REGISTRO kept).
const LlamadaPpdev* ppdev_falso_registro(int32_t* cuantas);
void ppdev_falso_limpiar_registro();

// Running totals since instalar (never capped): all ioctls, opens, closes.
int64_t ppdev_falso_ioctls();
int64_t ppdev_falso_aperturas();
int64_t ppdev_falso_cierres();

// Board side: what PPRSTATUS gives while the control register holds `control` (0..15).
void ppdev_falso_poner_estado(int32_t control, uint8_t estado);
uint8_t ppdev_falso_datos();
uint8_t ppdev_falso_control();

// Failures. open fails with `error` (0: opens). The ioctl `orden` fails with `error`
// (0: no failure). After `accesos` more successful ioctls every ioctl fails with
// `error`, as a port that has gone away (accesos < 0: never).
void ppdev_falso_fallar_abrir(int error);
void ppdev_falso_fallar_orden(unsigned long orden, int error);
void ppdev_falso_desaparecer_tras(int64_t accesos, int error);

// Where the backend looks for procfs while the fake is in place (default: a folder that
// does not exist, so nothing is known about who holds the port).
void ppdev_falso_poner_raiz_proc(const char* raiz);
