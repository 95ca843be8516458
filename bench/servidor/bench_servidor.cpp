// SPDX-License-Identifier: MIT
// The board server's side of a round trip, beside the same on the simulated board
// directly: the session core alone (frame in, board access, frame out), then one
// register read and one held digital-input read (its four accesses in one LOTE) through
// a Unix socketpair to servidor_atender_fd, by a bare client and by the io library's
// stream client (IO_BOARD=fd:N). The server runs on a thread of its own.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "backend_simulado.h"
#include "cliente_flujo.h"
#include "servidor_fd.h"
#include "tablero.h"

namespace {

std::string archivo;

void preparar_tablero() {
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  archivo = std::string("/tmp/bench-servidor-") + std::to_string(getpid()) + ".tablero";
  tablero_abrir(archivo.c_str());
  tablero_modelo(false);
  tablero_rachas(true);
  tablero_reiniciar();
  atexit([] { unlink(archivo.c_str()); });
}

using Bytes = std::vector<uint8_t>;
Bytes trama(uint8_t tipo, Bytes d) {
  uint8_t b[FLUJO_MAX_TRAMA];
  int n = flujo_armar(b, tipo, d.data(), static_cast<uint8_t>(d.size()));
  return Bytes(b, b + n);
}
const Bytes LOTE_DIGITAL = {0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0};

// ---- The board directly ----

void BM_Directo_Lectura(benchmark::State& st) {
  preparar_tablero();
  for (auto _ : st) benchmark::DoNotOptimize(tablero_leer(889));
}
BENCHMARK(BM_Directo_Lectura);

void BM_Directo_LecturaDigitalRetenida(benchmark::State& st) {
  preparar_tablero();
  for (auto _ : st) {
    tablero_retener();
    tablero_escribir(890, 3);
    uint8_t a = tablero_leer(889);
    tablero_escribir(890, 1);
    uint8_t b = tablero_leer(889);
    tablero_soltar();
    benchmark::DoNotOptimize(a + b);
  }
}
BENCHMARK(BM_Directo_LecturaDigitalRetenida);

// ---- The session core alone: what the server spends on a request ----

void nucleo(benchmark::State& st, const Bytes& peticion) {
  preparar_tablero();
  TableroServido t;
  servidor_tablero_iniciar(&t, backend_simulado(), FLUJO_CLASE_SIMULADO);
  SesionServidor s;
  sesion_iniciar(&s, &t, 0);
  Bytes hola = trama(FLUJO_HOLA, {1, 0, 0, 0});
  sesion_recibir(&s, hola.data(), static_cast<int32_t>(hola.size()), 0);
  int32_t n;
  sesion_salida(&s, &n);
  sesion_enviado(&s, n);
  for (auto _ : st) {
    sesion_recibir(&s, peticion.data(), static_cast<int32_t>(peticion.size()), 1);
    sesion_salida(&s, &n);
    sesion_enviado(&s, n);
  }
}
void BM_Nucleo_Leer(benchmark::State& st) { nucleo(st, trama(FLUJO_LEER, {1, 1})); }
void BM_Nucleo_LoteDigital(benchmark::State& st) {
  Bytes d = {8};
  d.insert(d.end(), LOTE_DIGITAL.begin(), LOTE_DIGITAL.end());
  nucleo(st, trama(FLUJO_LOTE, d));
}
BENCHMARK(BM_Nucleo_Leer);
BENCHMARK(BM_Nucleo_LoteDigital);

// ---- A round trip through a socketpair ----

struct Servidor {
  TableroServido t;
  int par[2];
  std::thread hilo;
  Servidor() {
    preparar_tablero();
    servidor_tablero_iniciar(&t, backend_simulado(), FLUJO_CLASE_SIMULADO);
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par);
    hilo = std::thread([this] { servidor_atender_fd(par[1], &t, nullptr, nullptr); });
  }
  ~Servidor() {
    close(par[0]);
    hilo.join();
    close(par[1]);
  }
};

// Reads until a frame of `tipo`.
bool esperar(int fd, FlujoReceptor* r, uint8_t tipo) {
  uint8_t buf[256];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    bool hay = false;
    for (ssize_t i = 0; i < n; ++i)
      if (flujo_receptor_byte(r, buf[i]) == FLUJO_TRAMA && r->tipo == tipo) hay = true;
    if (hay) return true;
  }
}

void ida_y_vuelta(benchmark::State& st, uint8_t tipo, const Bytes& datos, uint8_t respuesta) {
  Servidor s;
  FlujoReceptor r;
  flujo_receptor_iniciar(&r);
  if (!esperar(s.par[0], &r, FLUJO_ANUNCIO)) st.SkipWithError("no ANUNCIO");
  Bytes hola = trama(FLUJO_HOLA, {1, 0, 0, 0});
  send(s.par[0], hola.data(), hola.size(), MSG_NOSIGNAL);
  esperar(s.par[0], &r, FLUJO_ACEPTADO);
  Bytes t = trama(tipo, datos);
  for (auto _ : st) {
    send(s.par[0], t.data(), t.size(), MSG_NOSIGNAL);
    if (!esperar(s.par[0], &r, respuesta)) {
      st.SkipWithError("no answer");
      break;
    }
  }
}
void BM_Socket_Leer(benchmark::State& st) { ida_y_vuelta(st, FLUJO_LEER, {1, 1}, FLUJO_VALOR); }
void BM_Socket_LoteDigital(benchmark::State& st) {
  Bytes d = {8};
  d.insert(d.end(), LOTE_DIGITAL.begin(), LOTE_DIGITAL.end());
  ida_y_vuelta(st, FLUJO_LOTE, d, FLUJO_RESULTADO);
}
BENCHMARK(BM_Socket_Leer)->UseRealTime();
BENCHMARK(BM_Socket_LoteDigital)->UseRealTime();

// ---- The io library's stream client (IO_BOARD=fd:N) to the server ----

void BM_ClienteIo_Leer(benchmark::State& st) {
  Servidor s;
  std::string destino = "fd:" + std::to_string(dup(s.par[0]));  // the client closes its own
  flujo_elegir(destino.c_str());
  flujo_leer(889);  // opens the session
  for (auto _ : st) benchmark::DoNotOptimize(flujo_leer(889));
  flujo_cerrar();
}
void BM_ClienteIo_LecturaDigitalLote(benchmark::State& st) {
  Servidor s;
  std::string destino = "fd:" + std::to_string(dup(s.par[0]));  // the client closes its own
  flujo_elegir(destino.c_str());
  flujo_leer(889);
  uint8_t leidos[4];
  for (auto _ : st) benchmark::DoNotOptimize(flujo_lote(LOTE_DIGITAL.data(), 4, leidos));
  flujo_cerrar();
}
BENCHMARK(BM_ClienteIo_Leer)->UseRealTime();
BENCHMARK(BM_ClienteIo_LecturaDigitalLote)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
