// SPDX-License-Identifier: MIT
// Output and motor primitives: single lines, the whole output byte, the four motors and the
// reports from the output shadow. The board's output latch can't be read back, so every
// report comes from the shadow, never from the port.
#include <mutex>

#include "io.h"
#include "primitivas_internas.h"
#include "primitivas_talda.h"
#include "secuencias.h"

std::atomic<int32_t> ESTADO_SALIDAS{0};

namespace {

typedef GuardaTablero Guarda;

inline int32_t sombra() { return ESTADO_SALIDAS.load(std::memory_order_relaxed); }

// The byte goes to the board first, then into the shadow. Caller holds cerrojo_tablero,
// so the read-modify-write of the shadow and its write are one step for other threads.
inline void escribir_y_recordar(int32_t octeto) {
  SALIDA_DIGITAL(octeto);
  ESTADO_SALIDAS.store(octeto, std::memory_order_relaxed);
}

inline bool linea_valida(int32_t n) { return n >= 1 && n <= 8; }

// Motor k on lines 2k-1 and 2k: the two output bytes it takes, from `octeto`, appended to
// bytes[*n]. The line that goes off is always written first, so a change of direction
// passes through "both off", never through "both on".
int32_t pasos_de_motor(int32_t k, int32_t codigo, int32_t octeto, int32_t* bytes, int32_t* n) {
  const int32_t primera = 1 << (2 * k - 2), segunda = 1 << (2 * k - 1);
  int32_t apaga, luego;
  switch (static_cast<uint8_t>(codigo)) {
    case MOTOR_D: apaga = primera, luego = segunda; break;
    case MOTOR_I: apaga = segunda, luego = primera; break;
    case MOTOR_P: apaga = primera, luego = 0; break;
    default: return octeto;
  }
  octeto &= 255 - apaga;
  bytes[(*n)++] = octeto;
  octeto = luego ? octeto | luego : octeto & (255 - segunda);
  bytes[(*n)++] = octeto;
  return octeto;
}

// Motors 1..4 with codigos[0..cuantos): every output byte they take, in order, as one
// sequence (one batch to our io), then the shadow. Caller holds nothing.
void mover_motores(int32_t primero, const int32_t* codigos, int32_t cuantos) {
  LoadIODLL();
  Guarda g(cerrojo_tablero);
  int32_t bytes[8], n = 0, octeto = sombra();
  for (int32_t i = 0; i < cuantos; ++i)
    octeto = pasos_de_motor(primero + i, codigos[i], octeto, bytes, &n);
  if (n == 0) return;
  SALIDAS_DIGITALES(bytes, n);
  ESTADO_SALIDAS.store(octeto, std::memory_order_relaxed);
}

void mover_motor(int32_t k, int32_t codigo) { mover_motores(k, &codigo, 1); }

}  // namespace

void ACTIVA_SALIDA(int32_t n) {
  LoadIODLL();
  if (!linea_valida(n)) return;
  Guarda g(cerrojo_tablero);
  escribir_y_recordar(sombra() | (1 << (n - 1)));
}

void DESACTIVA_SALIDA(int32_t n) {
  LoadIODLL();
  if (!linea_valida(n)) return;
  Guarda g(cerrojo_tablero);
  escribir_y_recordar(sombra() & (255 - (1 << (n - 1))));
}

int32_t estado_salida(int32_t byte, int32_t n) {
  LoadIODLL();
  return (byte & (1 << (n - 1))) != 0 ? 1 : 0;
}

uint8_t estado_motor(int32_t byte, int32_t primera, int32_t segunda) {
  LoadIODLL();
  int32_t f = estado_salida(byte, primera);
  int32_t s = estado_salida(byte, segunda);
  if (f && !s) return MOTOR_I;
  if (!f && s) return MOTOR_D;
  return MOTOR_P;
}

extern "C" {

PRIM_EXPORT void PRIM_CALL CONECTA(int32_t linea) {
  LoadIODLL();
  ACTIVA_SALIDA(linea);
}

PRIM_EXPORT void PRIM_CALL DESCONECTA(int32_t linea) {
  LoadIODLL();
  DESACTIVA_SALIDA(linea);
}

PRIM_EXPORT void PRIM_CALL APAGA(int32_t linea) {
  LoadIODLL();
  DESACTIVA_SALIDA(linea);
}

PRIM_EXPORT void PRIM_CALL SALIDA(int32_t valor) {
  LoadIODLL();
  if (valor < 0 || valor > 255) return;
  Guarda g(cerrojo_tablero);
  escribir_y_recordar(valor);
}

PRIM_EXPORT void PRIM_CALL EnviaOcteto(int32_t valor) {
  LoadIODLL();
  SALIDA(valor);
}

PRIM_EXPORT void PRIM_CALL CONECTAR(void) {
  LoadIODLL();
  SALIDA(255);
}

PRIM_EXPORT void PRIM_CALL DESCONECTAR(void) {
  LoadIODLL();
  SALIDA(0);
}

PRIM_EXPORT int32_t PRIM_CALL VS_INT(void) {
  LoadIODLL();
  return sombra();
}

PRIM_EXPORT void PRIM_CALL SALIDA_INT(int32_t estados[8]) {
  LoadIODLL();
  if (!estados) return;
  int32_t copia = sombra();
  for (int32_t n = 1; n <= 8; ++n) estados[n - 1] = estado_salida(copia, n);
}

PRIM_EXPORT void PRIM_CALL M_INT(uint8_t codigos[4]) {
  LoadIODLL();
  if (!codigos) return;
  int32_t copia = sombra();
  for (int32_t k = 1; k <= 4; ++k) codigos[k - 1] = estado_motor(copia, 2 * k - 1, 2 * k);
}

PRIM_EXPORT void PRIM_CALL CONECTADO_INT(uint8_t marcas[4]) {
  LoadIODLL();
  if (!marcas) return;
  int32_t copia = sombra();
  for (int32_t k = 1; k <= 4; ++k)
    marcas[k - 1] = estado_motor(copia, 2 * k - 1, 2 * k) != MOTOR_P ? 1 : 0;
}

PRIM_EXPORT void PRIM_CALL M1(int32_t codigo) { mover_motor(1, codigo); }
PRIM_EXPORT void PRIM_CALL M2(int32_t codigo) { mover_motor(2, codigo); }
PRIM_EXPORT void PRIM_CALL M3(int32_t codigo) { mover_motor(3, codigo); }
PRIM_EXPORT void PRIM_CALL M4(int32_t codigo) { mover_motor(4, codigo); }

PRIM_EXPORT void PRIM_CALL M(const uint8_t codigos[4]) {
  LoadIODLL();
  if (!codigos) return;
  // The four motors as one step for other threads of the client, and one sequence.
  const int32_t c[4] = {codigos[0], codigos[1], codigos[2], codigos[3]};
  mover_motores(1, c, 4);
}

}  // extern "C"
