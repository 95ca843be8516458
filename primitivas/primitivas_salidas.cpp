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

// Motor k on lines 2k-1 and 2k. The line that goes off is always written first, so a
// change of direction passes through "both off", never through "both on".
void mover_motor(int32_t k, int32_t codigo) {
  LoadIODLL();
  int32_t primera = 2 * k - 1;
  int32_t segunda = 2 * k;
  Guarda g(cerrojo_tablero);
  switch (static_cast<uint8_t>(codigo)) {
    case MOTOR_D:
      DESACTIVA_SALIDA(primera);
      ACTIVA_SALIDA(segunda);
      break;
    case MOTOR_I:
      DESACTIVA_SALIDA(segunda);
      ACTIVA_SALIDA(primera);
      break;
    case MOTOR_P:
      DESACTIVA_SALIDA(primera);
      DESACTIVA_SALIDA(segunda);
      break;
    default:
      break;
  }
}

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
  // The four motors as one step for other threads of the client.
  Guarda g(cerrojo_tablero);
  for (int32_t k = 1; k <= 4; ++k) mover_motor(k, codigos[k - 1]);
}

}  // extern "C"
