// Part of the test-only io library: the fake device goes in place of the real system
// calls when the library is loaded, and the test program reaches the fake's record by
// these names (looked up with the same loader the board layer uses).
#include <cstdint>

#include "ppdev_falso.h"

namespace {
__attribute__((constructor)) void al_cargar() { ppdev_falso_instalar(); }
}  // namespace

#define PRUEBA_EXPORTA extern "C" __attribute__((visibility("default")))

PRUEBA_EXPORTA const LlamadaPpdev* prueba_ppdev_registro(int32_t* cuantas) {
  return ppdev_falso_registro(cuantas);
}
PRUEBA_EXPORTA void prueba_ppdev_limpiar() { ppdev_falso_limpiar_registro(); }
PRUEBA_EXPORTA void prueba_ppdev_poner_estado(int32_t control, uint8_t estado) {
  ppdev_falso_poner_estado(control, estado);
}
PRUEBA_EXPORTA void prueba_ppdev_fallar_abrir(int error) { ppdev_falso_fallar_abrir(error); }
PRUEBA_EXPORTA int64_t prueba_ppdev_ioctls() { return ppdev_falso_ioctls(); }
