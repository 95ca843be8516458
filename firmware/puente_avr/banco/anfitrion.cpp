// SPDX-License-Identifier: MIT
// The tests' host of the board-stream protocol. See anfitrion.h.
#include "anfitrion.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "protocolo_flujo.h"

namespace {
// The steady clock, so a change of the wall clock cannot stretch or cut a deadline.
int64_t ahora_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

Anfitrion::~Anfitrion() { cerrar(); }

bool Anfitrion::abrir(const std::string& dispositivo) {
  cerrar();
  fd = open(dispositivo.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // A half-read frame or held bytes from an earlier connection must not run into the first frame
  // of this one.
  flujo_receptor_iniciar(&r);
  pendientes.clear();
  termios t;
  tcgetattr(fd, &t);
  // Raw, or the terminal layer would alter binary bytes: 0x0D read as 0x0A, 0x11 and 0x13 taken as
  // flow control.
  cfmakeraw(&t);
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
  return true;
}

void Anfitrion::cerrar() {
  if (fd >= 0) close(fd);
  // Makes a second close harmless, and recibir() return at once.
  fd = -1;
}

void Anfitrion::enviar_crudo(const std::vector<uint8_t>& bytes) {
  size_t hecho = 0;
  while (hecho < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n <= 0) return;
    // write() may take only part: 6 of 10 bytes taken, and the next call sends the 4 from offset
    // 6.
    hecho += static_cast<size_t>(n);
  }
}

void Anfitrion::enviar(uint8_t tipo, const std::vector<uint8_t>& datos) {
  uint8_t trama[FLUJO_MAX_TRAMA];
  int n = flujo_armar(trama, tipo, datos.data(), static_cast<uint8_t>(datos.size()));
  enviar_crudo(std::vector<uint8_t>(trama, trama + n));
}

Trama Anfitrion::recibir(int ms) {
  int64_t fin = ahora_ms() + ms;
  Trama t;
  while (fd >= 0) {
    uint8_t b;
    // Held bytes came before anything still in the device, so they go first, even once the time is
    // up.
    if (!pendientes.empty()) {
      b = pendientes.front();
      pendientes.erase(pendientes.begin());
    } else {
      int64_t queda = fin - ahora_ms();
      // At exactly 0 poll() still looks once without waiting, so recibir(0) takes bytes already
      // there.
      if (queda < 0) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(queda)) <= 0) break;
      if (read(fd, &b, 1) != 1) break;
    }
    int e = flujo_receptor_byte(&r, b);
    if (e == FLUJO_TRAMA) {
      t.tipo = r.tipo;
      t.datos.assign(r.datos, r.datos + r.len);
      return t;
    }
    if (e == FLUJO_MALA) {
      uint8_t resto[FLUJO_MAX_TRAMA];
      uint8_t k = flujo_receptor_resincronizar(&r, resto);
      // Put in front, in their order: a good frame may begin inside the bad one.
      pendientes.insert(pendientes.begin(), resto, resto + k);
    }
  }
  return t;
}

Trama Anfitrion::esperar(uint8_t tipo, int ms) {
  int64_t fin = ahora_ms() + ms;
  for (;;) {
    // Skipped frames use up the same time: one skipped after 1000 of 3000 ms leaves 2000.
    int64_t queda = fin - ahora_ms();
    if (queda <= 0) return Trama{};
    Trama t = recibir(static_cast<int>(queda));
    if (t.tipo < 0 || t.tipo == tipo) return t;
  }
}

void Anfitrion::vaciar() {
  // Ends at the first 30 ms wait that completes no frame.
  while (recibir(30).tipo >= 0) {
  }
}

bool Anfitrion::sesion(uint8_t seguridad) {
  if (esperar(FLUJO_ANUNCIO, 6000).tipo < 0) return false;
  enviar(FLUJO_HOLA, {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR, 0, seguridad});
  return esperar(FLUJO_ACEPTADO, 3000).tipo == FLUJO_ACEPTADO;
}
