// SPDX-License-Identifier: MIT
// servidor_atender_fd: one connection over a socketpair or a pipe pair, served until it
// closes; a peer that vanishes in the middle costs no signal and no hang.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "servidor_fd.h"

namespace {

std::atomic<uint8_t> control_falso{0};  // the server's thread and the test's
std::atomic<int32_t> escrituras_falsas{0};
void escribir_falso(int32_t p, uint8_t v) {
  ++escrituras_falsas;
  if (p == 890) control_falso = v;
}
uint8_t leer_falso(int32_t p) {
  return p == 890 ? control_falso.load() : static_cast<uint8_t>(0x78);
}
int32_t instalado_falso() { return 1; }
const BackendIO FALSO = {escribir_falso, leer_falso, instalado_falso, nullptr, nullptr, nullptr};

using Bytes = std::vector<uint8_t>;
Bytes trama(uint8_t tipo, Bytes datos) {
  uint8_t b[FLUJO_MAX_TRAMA];
  int n = flujo_armar(b, tipo, datos.data(), static_cast<uint8_t>(datos.size()));
  return Bytes(b, b + n);
}

// Reads frames until one of `tipo` (or the end, or 5 s); returns it, or tipo 0.
FlujoReceptor esperar(int fd, uint8_t tipo) {
  FlujoReceptor r;
  flujo_receptor_iniciar(&r);
  int64_t hasta = servidor_reloj_ns() + 5000000000LL;
  while (servidor_reloj_ns() < hasta) {
    uint8_t b;
    struct timeval tv = {0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t n = read(fd, &b, 1);
    if (n == 0) break;
    if (n < 0) continue;
    if (flujo_receptor_byte(&r, b) == FLUJO_TRAMA && r.tipo == tipo) return r;
  }
  r.tipo = 0;
  return r;
}

void mandar(int fd, const Bytes& b) {
  ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), (ssize_t)b.size());
}

struct Servido {
  TableroServido t;
  int par[2];
  int32_t fin = -1;
  CuentasSesion cuentas{};
  std::thread hilo;
  Servido() {
    escrituras_falsas = 0;
    servidor_tablero_iniciar(&t, &FALSO, FLUJO_CLASE_PUERTO);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, par), 0);
    hilo = std::thread([this] {
      fin = servidor_atender_fd(par[1], &t, &cuentas, nullptr);
      close(par[1]);
    });
  }
  void acabar() {
    if (hilo.joinable()) hilo.join();
  }
  ~Servido() {
    acabar();
    close(par[0]);
  }
};

TEST(ServidorFd, UnaSesionEnteraHastaElAdios) {
  Servido s;
  FlujoReceptor a = esperar(s.par[0], FLUJO_ANUNCIO);
  ASSERT_EQ(a.tipo, FLUJO_ANUNCIO);
  EXPECT_EQ(a.datos[6], FLUJO_CLASE_PUERTO);
  mandar(s.par[0], trama(FLUJO_HOLA, {1, 0, 0, 0}));
  ASSERT_EQ(esperar(s.par[0], FLUJO_ACEPTADO).tipo, FLUJO_ACEPTADO);
  mandar(s.par[0], trama(FLUJO_ESCRIBIR, {2, 0x0B}));
  mandar(s.par[0], trama(FLUJO_LEER, {7, 2}));
  FlujoReceptor v = esperar(s.par[0], FLUJO_VALOR);
  ASSERT_EQ(v.tipo, FLUJO_VALOR);
  EXPECT_EQ(v.datos[0], 7);
  EXPECT_EQ(v.datos[1], 0x0B);
  mandar(s.par[0], trama(FLUJO_ADIOS, {0}));
  uint8_t b;
  EXPECT_EQ(read(s.par[0], &b, 1), 0) << "the server closes after ADIOS";
  s.acabar();
  EXPECT_EQ(s.fin, FIN_ADIOS);
  EXPECT_EQ(s.cuentas.escrituras, 1u);
  EXPECT_EQ(s.cuentas.lecturas, 1u);
}

TEST(ServidorFd, ElClienteSeVaEnMedioDeTodo) {
  // Questions whose answers nobody reads, then gone: no SIGPIPE (the test would die),
  // no hang, and what came whole before the end was still carried out.
  Servido s;
  mandar(s.par[0], trama(FLUJO_HOLA, {1, 0, 0, 0}));
  Bytes muchas;
  for (int i = 0; i < 2000; ++i) {
    Bytes l = trama(FLUJO_LEER, {static_cast<uint8_t>(i), 1});
    muchas.insert(muchas.end(), l.begin(), l.end());
  }
  Bytes e = trama(FLUJO_ESCRIBIR, {2, 4});
  muchas.insert(muchas.end(), e.begin(), e.end());
  muchas.insert(muchas.end(), e.begin(), e.begin() + 3);  // and half a frame
  mandar(s.par[0], muchas);
  close(s.par[0]);
  s.par[0] = -1;
  s.acabar();
  EXPECT_EQ(s.fin, FIN_CERRADO);
  EXPECT_LE(s.cuentas.escrituras, 1u);
}

volatile sig_atomic_t parar = 0;
void al_parar(int) { parar = 1; }

TEST(ServidorFd, ParoPedidoPorUnaSenal) {
  // As a runner uses it: the flag set by a signal handler on the serving thread.
  struct sigaction sa {};
  sa.sa_handler = al_parar;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  TableroServido t;
  servidor_tablero_iniciar(&t, &FALSO, FLUJO_CLASE_SIMULADO);
  int par[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, par), 0);
  int32_t fin = -1;
  std::thread h([&] { fin = servidor_atender_fd(par[1], &t, nullptr, &parar); });
  mandar(par[0], trama(FLUJO_HOLA, {1, 0, 0, 10}));  // with the fail-safe
  ASSERT_EQ(esperar(par[0], FLUJO_ACEPTADO).tipo, FLUJO_ACEPTADO);
  escrituras_falsas = 0;
  pthread_kill(h.native_handle(), SIGUSR1);
  h.join();
  EXPECT_EQ(fin, FIN_CERRADO);
  EXPECT_EQ(escrituras_falsas, 2) << "the fail-safe's control 7, data 0";
  close(par[0]);
  close(par[1]);
}

TEST(ServidorFd, UnaTuberiaSinLectorNoMataConSIGPIPE) {
  // Not a socket: write() with SIGPIPE held back, so the ANUNCIO to a pipe nobody reads
  // ends the session as a closed stream, never the process.
  TableroServido t;
  servidor_tablero_iniciar(&t, &FALSO, FLUJO_CLASE_SIMULADO);
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  close(tubo[0]);
  EXPECT_EQ(servidor_atender_fd(tubo[1], &t, nullptr, nullptr), FIN_CERRADO);
  close(tubo[1]);
  sigset_t pendientes;
  sigpending(&pendientes);
  EXPECT_FALSE(sigismember(&pendientes, SIGPIPE));
}

}  // namespace
