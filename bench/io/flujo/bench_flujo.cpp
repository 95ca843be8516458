// SPDX-License-Identifier: MIT
// The board at the end of a Unix-domain socket against the simulated board directly: one
// register read (one round trip), and a held digital-input read (control 3, status,
// control 1, status) made as one batch (RETENER and LOTE in one write, one RESULTADO, then
// SOLTAR) and, for comparison, as four single messages (two round trips). The server is a
// small one in this program, on its own thread, over the same simulated board, built from
// the protocol's one encoding; the client is the io library's own (io/flujo/).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "cliente_flujo.h"
#include "protocolo_flujo.h"
#include "tablero.h"
#include "tablero_directo.h"

namespace {

struct Servidor {
  int fd = -1;
  uint8_t salida[4096];
  int n = 0;
};

void enviar(Servidor* s, uint8_t tipo, const uint8_t* d, uint8_t len) {
  s->n += flujo_armar(s->salida + s->n, tipo, d, len);
}

// What a board server does with each frame, on the simulated board.
void al_bien(FlujoReceptor* r, void* ctx) {
  Servidor* s = static_cast<Servidor*>(ctx);
  const uint8_t* d = r->datos;
  switch (r->tipo) {
    case FLUJO_HOLA: {
      const uint8_t a[2] = {1, 0};
      enviar(s, FLUJO_ACEPTADO, a, 2);
      break;
    }
    case FLUJO_ESCRIBIR: tablero_escribir(888 + d[0], d[1]); break;
    case FLUJO_LEER: {
      const uint8_t v[2] = {d[0], tablero_leer(888 + d[1])};
      enviar(s, FLUJO_VALOR, v, 2);
      break;
    }
    case FLUJO_RETENER: tablero_retener(); break;
    case FLUJO_SOLTAR: tablero_soltar(); break;
    case FLUJO_LOTE: {
      uint8_t res[FLUJO_MAX_DATOS];
      uint8_t k = 0;
      res[k++] = d[0];
      tablero_retener();
      for (int i = 1; i + 1 < r->len; i += 2) {
        if ((d[i] & 0xF0) == FLUJO_OP_LEER)
          res[k++] = tablero_leer(888 + (d[i] & 0x0F));
        else if ((d[i] & 0xF0) == FLUJO_OP_ESCRIBIR)
          tablero_escribir(888 + (d[i] & 0x0F), d[i + 1]);
      }
      tablero_soltar();
      if (k > 1) enviar(s, FLUJO_RESULTADO, res, k);
      break;
    }
    default: break;
  }
}

void servir(int escucha) {
  Servidor s;
  s.fd = accept(escucha, nullptr, nullptr);
  if (s.fd < 0) return;
  const uint8_t anuncio[12] = {'R', 'U', 'Z', 'I', 1, 0, FLUJO_CLASE_SIMULADO, 23, 48, 0, 1, 0};
  enviar(&s, FLUJO_ANUNCIO, anuncio, 12);
  send(s.fd, s.salida, s.n, MSG_NOSIGNAL);
  s.n = 0;
  FlujoReceptor rx;
  flujo_receptor_iniciar(&rx);
  uint8_t buf[512];
  for (;;) {
    ssize_t k = recv(s.fd, buf, sizeof buf, 0);
    if (k <= 0) break;
    for (ssize_t i = 0; i < k; ++i) flujo_receptor_dar(&rx, buf[i], al_bien, nullptr, &s);
    if (s.n) {
      send(s.fd, s.salida, s.n, MSG_NOSIGNAL);
      s.n = 0;
    }
  }
  close(s.fd);
}

void BM_Lectura_Simulado(benchmark::State& e) { bench_lectura_directa(e); }
void BM_Lectura_Socket(benchmark::State& e) {
  for (auto _ : e) benchmark::DoNotOptimize(flujo_leer(889));
}
void BM_DigitalRetenida_Simulado(benchmark::State& e) { bench_digital_directa(e); }
void BM_DigitalRetenida_SocketLote(benchmark::State& e) {
  uint8_t leidos[2];
  for (auto _ : e) {
    flujo_retener();
    benchmark::DoNotOptimize(flujo_lote(LECTURA_DIGITAL, 4, leidos));
    flujo_soltar();
  }
}
// What the layer's VE_INT sends outside any holding: the batch alone, one round trip.
void BM_Digital_SocketLoteSolo(benchmark::State& e) {
  uint8_t leidos[2];
  for (auto _ : e) benchmark::DoNotOptimize(flujo_lote(LECTURA_DIGITAL, 4, leidos));
}
void BM_DigitalRetenida_SocketUnoAUno(benchmark::State& e) {
  for (auto _ : e) {
    flujo_retener();
    flujo_escribir(890, 3);
    benchmark::DoNotOptimize(flujo_leer(889));
    flujo_escribir(890, 1);
    benchmark::DoNotOptimize(flujo_leer(889));
    flujo_soltar();
  }
}
// The floor: one byte there and back over a Unix socket between two threads, no protocol.
void BM_IdaYVuelta_SocketDesnudo(benchmark::State& e) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
  std::thread eco([&] {
    uint8_t b;
    while (recv(sv[1], &b, 1, 0) == 1 && b) send(sv[1], &b, 1, MSG_NOSIGNAL);
  });
  for (auto _ : e) {
    uint8_t b = 1;
    send(sv[0], &b, 1, MSG_NOSIGNAL);
    recv(sv[0], &b, 1, 0);
  }
  uint8_t fin = 0;
  send(sv[0], &fin, 1, MSG_NOSIGNAL);
  eco.join();
  close(sv[0]);
  close(sv[1]);
}
BENCHMARK(BM_IdaYVuelta_SocketDesnudo);
BENCHMARK(BM_Lectura_Simulado);
BENCHMARK(BM_Lectura_Socket);
BENCHMARK(BM_DigitalRetenida_Simulado);
BENCHMARK(BM_DigitalRetenida_SocketLote);
BENCHMARK(BM_Digital_SocketLoteSolo);
BENCHMARK(BM_DigitalRetenida_SocketUnoAUno);

}  // namespace

int main(int argc, char** argv) {
  char plantilla[] = "/tmp/bench-flujo-XXXXXX";
  if (!mkdtemp(plantilla)) return 1;
  std::string carpeta = plantilla;
  if (!tablero_abrir((carpeta + "/tablero").c_str())) return 1;
  std::string ruta = carpeta + "/tablero.sock";
  int escucha = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un dir {};
  dir.sun_family = AF_UNIX;
  std::snprintf(dir.sun_path, sizeof dir.sun_path, "%s", ruta.c_str());
  if (bind(escucha, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || listen(escucha, 1) != 0)
    return 1;
  std::thread servidor(servir, escucha);
  if (!flujo_elegir(("unix:" + ruta).c_str()) || flujo_instalado() != 1) {
    std::fprintf(stderr, "%s", flujo_mensajes());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  flujo_cerrar();
  servidor.join();
  close(escucha);
  unlink(ruta.c_str());
  unlink((carpeta + "/tablero").c_str());
  rmdir(carpeta.c_str());
  return 0;
}
