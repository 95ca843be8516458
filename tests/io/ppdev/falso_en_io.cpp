// SPDX-License-Identifier: MIT
// Part of the test-only io library: the fake device goes in place of the real system
// calls when the library is loaded, and the test program reaches the fake's record by
// these names (looked up with the same loader the board layer uses). With
// PRUEBA_PPDEV_DIARIO set, every call is also appended to that file at once, so a test
// can see what happened after the library was unloaded.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ppdev_costura.h"
#include "ppdev_falso.h"

namespace {

const CosturaPpdev* falsa = nullptr;
int diario = -1;

void anotar(const char* que, unsigned long orden, const void* argumento) {
  if (diario < 0) return;
  const char* nombre = orden == PPEXCL       ? "PPEXCL"
                       : orden == PPCLAIM    ? "PPCLAIM"
                       : orden == PPRELEASE  ? "PPRELEASE"
                       : orden == PPWDATA    ? "PPWDATA"
                       : orden == PPWCONTROL ? "PPWCONTROL"
                       : orden == PPRDATA    ? "PPRDATA"
                       : orden == PPRCONTROL ? "PPRCONTROL"
                       : orden == PPRSTATUS  ? "PPRSTATUS"
                                             : "";
  char linea[64];
  int n = orden == PPWDATA || orden == PPWCONTROL
              ? std::snprintf(linea, sizeof linea, "%s %d\n", nombre,
                              *static_cast<const unsigned char*>(argumento))
              : std::snprintf(linea, sizeof linea, "%s%s\n", que, nombre);
  if (write(diario, linea, static_cast<size_t>(n)) < 0) std::abort();
}

int abrir(const char* ruta, int banderas) {
  anotar("open", 0, nullptr);
  return falsa->abrir(ruta, banderas);
}
int ioctl_anotado(int fd, unsigned long orden, void* argumento) {
  anotar("", orden, argumento);
  return falsa->ioctl(fd, orden, argumento);
}
int cerrar(int fd) {
  anotar("close", 0, nullptr);
  return falsa->cerrar(fd);
}

CosturaPpdev anotada;

__attribute__((constructor)) void al_cargar() {
  ppdev_falso_instalar();
  falsa = ppdev_costura();
  if (const char* ruta = std::getenv("PRUEBA_PPDEV_DIARIO"))
    diario = open(ruta, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  anotada = {abrir, ioctl_anotado, cerrar, falsa->raiz_proc};
  ppdev_poner_costura(&anotada);
}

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
