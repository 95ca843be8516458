// SPDX-License-Identifier: MIT
// A load run of the live view, on loopback, bounded: one driver through tls:// changes the
// outputs every INTERVAL ms for SECONDS seconds while WATCHERS browsers' worth of event
// streams watch. Reports the delay from each change (the driver's write) to each watcher's
// event showing it, and the driver's sequence time (a write and a digital read).
//
//   carga_vista [WATCHERS=40] [SECONDS=60] [INTERVAL=100]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apoyo_bench_red.h"
#include "cliente_flujo.h"
#include "tablero.h"

namespace {

using Reloj = std::chrono::steady_clock;
int64_t ahora_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Reloj::now().time_since_epoch())
      .count();
}

std::atomic<int64_t> escrito_us[256];  // when the driver wrote each output byte last
std::atomic<bool> fin{false};
std::mutex cerrojo;
std::vector<int64_t> retrasos;  // microseconds, all watchers
std::atomic<int> conectados{0};

// Watcher `n` connects from a loopback address of its own for each 8 (the view's bound per
// peer address), as a class's browsers do from their own machines.
void mirar(int puerto, const std::string& galleta, int n) {
  httplib::SSLClient c("127.0.0.1", puerto);
  c.enable_server_certificate_verification(false);
  c.set_socket_options([n](socket_t fd) {
    sockaddr_in desde{};
    desde.sin_family = AF_INET;
    desde.sin_addr.s_addr = htonl(0x7F000400u + static_cast<uint32_t>(n / 8 + 2));  // 127.0.4.x
    bind(fd, reinterpret_cast<sockaddr*>(&desde), sizeof desde);
  });
  c.set_read_timeout(5, 0);
  std::string resto;
  int ultimo = -1;
  std::vector<int64_t> mios;
  bool contado = false;
  c.Get("/eventos", {{"Cookie", galleta}}, [&](const char* d, size_t n) {
    int64_t llegada = ahora_us();
    if (!contado) {
      contado = true;
      ++conectados;
    }
    resto.append(d, n);
    size_t p;
    while ((p = resto.find("\n\n")) != std::string::npos) {
      std::string ev = resto.substr(0, p);
      resto.erase(0, p + 2);
      size_t s = ev.find("\"sal\":");
      if (s == std::string::npos) continue;
      int v = std::atoi(ev.c_str() + s + 6);
      if (v != ultimo && ultimo >= 0 && v > 0) {
        int64_t t = escrito_us[v].load();
        if (t > 0) mios.push_back(llegada - t);
      }
      ultimo = v;
    }
    return !fin.load();
  });
  std::lock_guard<std::mutex> l(cerrojo);
  retrasos.insert(retrasos.end(), mios.begin(), mios.end());
}

void informe(const char* que, std::vector<int64_t> v) {
  if (v.empty()) {
    std::printf("%s: none\n", que);
    return;
  }
  std::sort(v.begin(), v.end());
  std::printf("%s: %zu samples, median %.1f ms, p95 %.1f ms, p99 %.1f ms, max %.1f ms\n", que,
              v.size(), v[v.size() / 2] / 1000.0, v[v.size() * 95 / 100] / 1000.0,
              v[v.size() * 99 / 100] / 1000.0, v.back() / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  int mirones = argc > 1 ? std::atoi(argv[1]) : 40;
  int segundos = argc > 2 ? std::atoi(argv[2]) : 60;
  int intervalo = argc > 3 ? std::atoi(argv[3]) : 100;
  if (mirones < 1 || mirones > 90 || segundos < 1 || segundos > 600 || intervalo < 10) {
    std::fprintf(stderr,
                 "usage: carga_vista [WATCHERS 1..90] [SECONDS 1..600] [INTERVAL_MS >= 10]\n");
    return 2;
  }
  char plantilla[] = "/tmp/carga-vista-XXXXXX";
  if (!mkdtemp(plantilla)) return 1;
  std::string carpeta = plantilla;
  ServidorBench srv;
  if (!bench_servidor(carpeta, true, srv)) {
    std::fprintf(stderr, "carga_vista: the server did not start\n");
    return 1;
  }
  tablero_abrir((carpeta + "/tablero").c_str());
  tablero_modelo(true);
  httplib::SSLClient c("127.0.0.1", srv.puerto_vista);
  c.enable_server_certificate_verification(false);
  auto r = c.Post("/entrar", "ficha=" + srv.ficha_mira, "application/x-www-form-urlencoded");
  if (!r || !r->has_header("Set-Cookie")) {
    std::fprintf(stderr, "carga_vista: the view refused the watch-only token\n");
    return 1;
  }
  std::string galleta = r->get_header_value("Set-Cookie");
  galleta = galleta.substr(0, galleta.find(';'));
  std::vector<std::thread> hilos;
  for (int i = 0; i < mirones; ++i) hilos.emplace_back(mirar, srv.puerto_vista, galleta, i);
  for (int i = 0; i < 100 && conectados.load() < mirones; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::printf("%d watchers connected of %d; driver through %s every %d ms for %d s\n",
              conectados.load(), mirones, srv.destino.c_str(), intervalo, segundos);
  if (!flujo_elegir(srv.destino.c_str()) || flujo_instalado() != 1) {
    std::fprintf(stderr, "%s", flujo_mensajes());
    return 1;
  }
  std::vector<int64_t> secuencias;
  const uint8_t digital[] = {0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0};
  auto hasta = Reloj::now() + std::chrono::seconds(segundos);
  int k = 0;
  while (Reloj::now() < hasta) {
    uint8_t v = static_cast<uint8_t>(k++ % 255 + 1);
    int64_t t0 = ahora_us();
    escrito_us[v] = t0;
    flujo_escribir(890, 7);
    flujo_escribir(888, v);
    uint8_t leidos[2];
    flujo_lote(digital, 4, leidos);
    secuencias.push_back(ahora_us() - t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalo));
  }
  fin = true;
  flujo_escribir(888, 0);
  for (std::thread& h : hilos) h.join();
  informe("driver's sequence (write + digital read, tls://)", secuencias);
  informe("view update delay (driver's write to a watcher's event)", retrasos);
  flujo_cerrar();
  bench_parar(srv);
  std::error_code e;
  std::filesystem::remove_all(carpeta, e);
  return 0;
}
