// SPDX-License-Identifier: MIT
// The fake parallel-port device behind the ppdev seam.
#include "ppdev_falso.h"

#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <cstdio>

#include "ppdev_costura.h"

namespace {

// Plays the port in memory: once installed, the table of fake calls brings each open, ioctl and
// close here, to be counted and recorded. An ioctl checks the failures set by the test first, and
// touches the registers only if none applies. Installing resets all this state, so set failures,
// status values and the procfs root afterwards.
enum : int { FD_FALSO = 1000 };

// Plain data only: the backend may still close the device from its unload hook after
// static objects are gone.
LlamadaPpdev registro[PPDEV_FALSO_MAX_REGISTRO];
int32_t en_registro = 0;
int64_t ioctls = 0, aperturas = 0, cierres = 0;
uint8_t datos = 0, control = 0;
uint8_t estado_por_control[16];
int error_abrir = 0;
unsigned long orden_fallida = 0;
int error_orden = 0;
int64_t accesos_restantes = -1;
int error_desaparecido = 0;
char raiz_proc[512] = "/nonexistent-proc";

void anotar(int32_t tipo, unsigned long orden, uint8_t valor) {
  // When the record is full, later calls are dropped and the oldest stay; the totals still grow.
  if (en_registro < PPDEV_FALSO_MAX_REGISTRO) registro[en_registro++] = {tipo, orden, valor};
}

int abrir_falso(const char*, int) {
  ++aperturas;
  anotar(LLAMADA_ABRIR, 0, 0);
  if (error_abrir) {
    errno = error_abrir;
    return -1;
  }
  return FD_FALSO;
}

int ioctl_falso(int fd, unsigned long orden, void* argumento) {
  ++ioctls;
  unsigned char* byte = static_cast<unsigned char*>(argumento);
  if (fd != FD_FALSO) {
    anotar(LLAMADA_IOCTL, orden, 0);
    errno = EBADF;
    return -1;
  }
  int error = 0;
  // Checked before the single failing request, so a port that has gone away hides it.
  if (accesos_restantes == 0)
    error = error_desaparecido;
  else if (orden == orden_fallida && error_orden)
    error = error_orden;
  if (error) {
    anotar(LLAMADA_IOCTL, orden, byte ? *byte : 0);
    errno = error;
    return -1;
  }
  // Only successes count down: from 2, two ioctls succeed and the third fails, as do later ones,
  // since 0 stays 0.
  if (accesos_restantes > 0) --accesos_restantes;
  switch (orden) {
    case PPWDATA: datos = *byte; break;
    case PPWCONTROL: control = *byte; break;
    case PPRDATA: *byte = datos; break;
    case PPRCONTROL: *byte = control & 0x0F; break;  // as the kernel: its soft copy, low four bits
    // The table has 16 entries, so the mask keeps the index in range: control 0x2B reads entry 11.
    case PPRSTATUS: *byte = estado_por_control[control & 0x0F]; break;
    default: break;
  }
  // Recorded after the switch so that a read logs its answer; requests without an argument log 0.
  anotar(LLAMADA_IOCTL, orden, byte ? *byte : 0);
  return 0;
}

int cerrar_falso(int) {
  ++cierres;
  anotar(LLAMADA_CERRAR, 0, 0);
  return 0;
}

// Holds the address of the raiz_proc buffer, so rewriting that buffer changes the root without
// installing again.
CosturaPpdev costura_falsa = {abrir_falso, ioctl_falso, cerrar_falso, raiz_proc};

}  // namespace

void ppdev_falso_instalar() {
  en_registro = 0;
  ioctls = aperturas = cierres = 0;
  datos = control = 0;
  for (uint8_t& e : estado_por_control) e = 0x78;
  error_abrir = 0;
  orden_fallida = 0;
  error_orden = 0;
  accesos_restantes = -1;
  error_desaparecido = 0;
  std::snprintf(raiz_proc, sizeof raiz_proc, "%s", "/nonexistent-proc");
  ppdev_poner_costura(&costura_falsa);
}

void ppdev_falso_quitar() { ppdev_poner_costura(nullptr); }

const LlamadaPpdev* ppdev_falso_registro(int32_t* cuantas) {
  if (cuantas) *cuantas = en_registro;
  return registro;
}

// Totals, registers and failures stay as they are.
void ppdev_falso_limpiar_registro() { en_registro = 0; }

int64_t ppdev_falso_ioctls() { return ioctls; }
int64_t ppdev_falso_aperturas() { return aperturas; }
int64_t ppdev_falso_cierres() { return cierres; }

void ppdev_falso_poner_estado(int32_t c, uint8_t e) {
  if (c >= 0 && c < 16) estado_por_control[c] = e;
}
uint8_t ppdev_falso_datos() { return datos; }
uint8_t ppdev_falso_control() { return control; }

void ppdev_falso_fallar_abrir(int error) { error_abrir = error; }
// Holds one request at a time: a second call replaces the first.
void ppdev_falso_fallar_orden(unsigned long orden, int error) {
  orden_fallida = orden;
  error_orden = error;
}
void ppdev_falso_desaparecer_tras(int64_t accesos, int error) {
  accesos_restantes = accesos;
  error_desaparecido = error;
}

void ppdev_falso_poner_raiz_proc(const char* raiz) {
  std::snprintf(raiz_proc, sizeof raiz_proc, "%s", raiz ? raiz : "/nonexistent-proc");
}
