// SPDX-License-Identifier: MIT
// Input, analog and timing primitives. VE_INT, the digital-input read itself, lives with
// the register sequences.
#include <cmath>
#include <mutex>

#include "io.h"
#include "plataforma.h"
#include "primitivas_talda.h"
#include "secuencias.h"

namespace {

typedef GuardaTablero Guarda;

inline bool entrada_valida(int32_t n) { return n >= 1 && n <= 8; }

// The longest wait segundos makes: 2^31 - 1 s (about 68 years), in place of a number
// of seconds that no 32-bit integer holds.
const double ESPERA_MAXIMA_S = 2147483647.0;

// Slices short enough for plataforma_dormir's 32-bit milliseconds.
const int32_t TRAMO_S = 1000000;

}  // namespace

extern "C" {

PRIM_EXPORT int32_t PRIM_CALL SD(int32_t n) {
  LoadIODLL();
  int32_t b = VE_INT();
  // mask = 2^(n-1); n <= 0 makes it 0 and the test always true. From n = 9 the mask lies
  // above the input byte, so the test fails; that holds for every n above 8, also where
  // 2^(n-1) would not fit a 32-bit integer.
  if (n <= 0) return 1;
  if (n > 8) return 0;
  int32_t mascara = 1 << (n - 1);
  return ((255 - mascara) | b) == 255 ? 1 : 0;
}

PRIM_EXPORT int32_t PRIM_CALL entrada(int32_t n) {
  LoadIODLL();
  return SD(n) != 0 ? 1 : 0;
}

PRIM_EXPORT void PRIM_CALL SD_INT(int32_t marcas[8]) {
  LoadIODLL();
  if (!marcas) return;
  int32_t b = VE_INT();
  for (int32_t i = 0; i < 8; ++i) marcas[i] = (b & (1 << i)) == (1 << i) ? 1 : 0;
}

// Polls without pause: each pass is one digital-input read, then a zero sleep that only
// lets other ready threads run. The lock is taken per read, never across the wait.
PRIM_EXPORT void PRIM_CALL EsperaOn(int32_t n) {
  LoadIODLL();
  if (!entrada_valida(n)) return;
  while (SD(n) != 1) plataforma_dormir(0);
}

PRIM_EXPORT void PRIM_CALL EsperaOff(int32_t n) {
  LoadIODLL();
  if (!entrada_valida(n)) return;
  while (SD(n) != 0) plataforma_dormir(0);
}

PRIM_EXPORT int32_t PRIM_CALL SAW(void) {
  LoadIODLL();
  return tension_de_entrada_analogica(1);
}

PRIM_EXPORT int32_t PRIM_CALL SAX(void) {
  LoadIODLL();
  return tension_de_entrada_analogica(2);
}

PRIM_EXPORT int32_t PRIM_CALL SAY(void) {
  LoadIODLL();
  return tension_de_entrada_analogica(4);
}

PRIM_EXPORT int32_t PRIM_CALL SAZ(void) {
  LoadIODLL();
  return tension_de_entrada_analogica(8);
}

PRIM_EXPORT void PRIM_CALL SA_INT(int32_t voltios[4]) {
  LoadIODLL();
  if (!voltios) return;
  // The four reads back to back for other threads of the client, as one sequence.
  int32_t crudos[4];
  leer_entradas_analogicas(crudos);
  for (int32_t i = 0; i < 4; ++i) voltios[i] = voltios_de(crudos[i]);
}

PRIM_EXPORT int32_t PRIM_CALL leeanalogica(int32_t canal) {
  LoadIODLL();
  if (canal < 1 || canal > 4) return 0;
  return leer_entrada_analogica_num(canal);
}

// Whole seconds only: the fraction is dropped, so anything below 1 (0.5, negative, NaN)
// waits nothing. Beyond 2^31 - 1 s (infinity included) it waits 2^31 - 1 s.
PRIM_EXPORT void PRIM_CALL segundos(float tiempo) {
  LoadIODLL();
  double t = static_cast<double>(tiempo);
  if (!(t >= 1.0)) return;
  double entero = t < ESPERA_MAXIMA_S ? std::trunc(t) : ESPERA_MAXIMA_S;
  int64_t restantes = static_cast<int64_t>(entero);
  while (restantes > 0) {
    int32_t tramo = restantes > TRAMO_S ? TRAMO_S : static_cast<int32_t>(restantes);
    // A slice of 10^6 s is 10^9 ms, within plataforma_dormir's 32-bit milliseconds.
    plataforma_dormir(tramo * 1000);
    restantes -= tramo;
  }
}

}  // extern "C"
