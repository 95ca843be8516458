// SPDX-License-Identifier: MIT
#include "cliente_prueba.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Monotonic time, so a deadline built on it does not move when the wall clock is set. Fractions
// are cut: 2 s and 1999999 ns give 2001.
int64_t ahora_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}
}  // namespace

// `datos` may hold at most 255 bytes, since its size is passed on as a uint8_t.
std::vector<uint8_t> trama_de(uint8_t tipo, const std::vector<uint8_t>& datos) {
  uint8_t b[FLUJO_MAX_TRAMA];
  int n = flujo_armar(b, tipo, datos.data(), static_cast<uint8_t>(datos.size()));
  return std::vector<uint8_t>(b, b + n);
}

bool cliente_conectar(ClientePrueba* c, const std::string& ruta, int32_t ms) {
  int64_t hasta = ahora_ms() + ms;
  // Drops any half frame left from an earlier connection; `seq` is not reset and keeps counting.
  flujo_receptor_iniciar(&c->rx);
  // Tries at least once, even with `ms` 0, and takes a new socket for each attempt.
  do {
    c->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un d {};
    d.sun_family = AF_UNIX;
    snprintf(d.sun_path, sizeof d.sun_path, "%s", ruta.c_str());
    if (connect(c->fd, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0) return true;
    close(c->fd);
    c->fd = -1;
    usleep(10000);
  } while (ahora_ms() < hasta);
  return false;
}

void cliente_cerrar(ClientePrueba* c) {
  if (c->fd >= 0) close(c->fd);
  c->fd = -1;
}

bool cliente_mandar(ClientePrueba* c, const std::vector<uint8_t>& b) {
  size_t hecho = 0;
  while (hecho < b.size()) {
    // send() may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer
    // into false instead of a SIGPIPE.
    ssize_t r = send(c->fd, b.data() + hecho, b.size() - hecho, MSG_NOSIGNAL);
    if (r <= 0) return false;
    hecho += static_cast<size_t>(r);
  }
  return true;
}

bool cliente_trama(ClientePrueba* c, uint8_t tipo, const std::vector<uint8_t>& datos) {
  return cliente_mandar(c, trama_de(tipo, datos));
}

// One deadline covers the whole frame, not each byte. On time-out the bytes already read stay in
// `rx`, so the next call goes on with the same frame.
TramaPrueba cliente_recibir(ClientePrueba* c, int32_t ms) {
  TramaPrueba t;
  int64_t hasta = ahora_ms() + ms;
  for (;;) {
    int64_t resto = hasta - ahora_ms();
    // Must come before poll(), where a negative time would mean waiting without limit.
    if (resto < 0) return t;
    struct pollfd p = {c->fd, POLLIN, 0};
    // A time-out or an interrupted poll goes round again, and the deadline check decides.
    if (poll(&p, 1, static_cast<int>(resto)) <= 0) continue;
    uint8_t buf[1];
    ssize_t n = read(c->fd, buf, 1);  // one byte at a time: frames after this one stay for later
    if (n <= 0) return t;
    if (flujo_receptor_byte(&c->rx, buf[0]) == FLUJO_TRAMA) {
      t.tipo = c->rx.tipo;
      t.datos.assign(c->rx.datos, c->rx.datos + c->rx.len);
      return t;
    }
  }
}

bool cliente_abrir(ClientePrueba* c, uint8_t seguridad, uint8_t mayor) {
  TramaPrueba a = cliente_recibir(c);
  if (a.tipo != FLUJO_ANUNCIO || a.datos.size() != FLUJO_ANUNCIO_LARGO) return false;
  memcpy(c->anuncio, a.datos.data(), FLUJO_ANUNCIO_LARGO);
  cliente_trama(c, FLUJO_HOLA, {mayor, FLUJO_VERSION_MENOR, 0, seguridad});
  // The very next frame must be ACEPTADO; an ERROR or ADIOS there gives false.
  return cliente_recibir(c).tipo == FLUJO_ACEPTADO;
}

void cliente_escribir(ClientePrueba* c, uint8_t reg, uint8_t valor) {
  cliente_trama(c, FLUJO_ESCRIBIR, {reg, valor});
}

int32_t cliente_leer(ClientePrueba* c, uint8_t reg) {
  // Wraps from 255 to 0; the answer must carry the same number.
  uint8_t s = ++c->seq;
  cliente_trama(c, FLUJO_LEER, {s, reg});
  for (;;) {
    // Frames that don't match are dropped, and each one restarts the default wait.
    TramaPrueba t = cliente_recibir(c);
    if (t.tipo == 0) return -1;
    if (t.tipo == FLUJO_VALOR && t.datos.size() == 2 && t.datos[0] == s) return t.datos[1];
  }
}

std::vector<uint8_t> cliente_lote(ClientePrueba* c, const std::vector<uint8_t>& pares) {
  uint8_t s = ++c->seq;
  std::vector<uint8_t> d = {s};
  d.insert(d.end(), pares.begin(), pares.end());
  cliente_trama(c, FLUJO_LOTE, d);
  bool lee = false;
  // The high half of each op byte is the operation, the low half the register: 0x12 & 0xF0 is
  // 0x10, a read of register 2. With no read in the batch no answer is awaited.
  for (size_t i = 0; i < pares.size(); i += 2) lee |= (pares[i] & 0xF0) == FLUJO_OP_LEER;
  if (!lee) return {};
  for (;;) {
    TramaPrueba t = cliente_recibir(c);
    if (t.tipo == 0) return {};
    if (t.tipo == FLUJO_RESULTADO && !t.datos.empty() && t.datos[0] == s)
      return std::vector<uint8_t>(t.datos.begin() + 1, t.datos.end());
  }
}

std::vector<TramaPrueba> cliente_hasta_el_fin(ClientePrueba* c, int32_t ms) {
  std::vector<TramaPrueba> v;
  for (;;) {
    // `ms` starts anew for each frame, so it does not limit the total time.
    TramaPrueba t = cliente_recibir(c, ms);
    if (t.tipo == 0) return v;
    v.push_back(t);
  }
}
