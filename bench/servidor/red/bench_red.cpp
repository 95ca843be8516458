// SPDX-License-Identifier: MIT
// A register read and the digital-input read (one batch) on the simulated board directly,
// through `tablero servir` on a Unix socket, and through `tablero servir --network` over
// TLS on loopback: the io library's own stream client (io/flujo/) each time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "apoyo_bench_red.h"
#include "cliente_flujo.h"
#include "tablero.h"
#include "tablero_directo.h"

namespace {

ServidorBench por_socket, por_tls;

void BM_Lectura_Directa(benchmark::State& e) { bench_lectura_directa(e); }
void BM_Digital_Directa(benchmark::State& e) { bench_digital_directa(e); }
void lectura(benchmark::State& e, const ServidorBench& s) {
  if (!flujo_elegir(s.destino.c_str()) || flujo_instalado() != 1) {
    e.SkipWithError(flujo_mensajes());
    return;
  }
  for (auto _ : e) benchmark::DoNotOptimize(flujo_leer(889));
}
void digital(benchmark::State& e, const ServidorBench& s) {
  if (!flujo_elegir(s.destino.c_str()) || flujo_instalado() != 1) {
    e.SkipWithError(flujo_mensajes());
    return;
  }
  uint8_t leidos[2];
  for (auto _ : e) benchmark::DoNotOptimize(flujo_lote(LECTURA_DIGITAL, 4, leidos));
}
void BM_Lectura_Unix(benchmark::State& e) { lectura(e, por_socket); }
void BM_Lectura_Tls(benchmark::State& e) { lectura(e, por_tls); }
void BM_Digital_Unix(benchmark::State& e) { digital(e, por_socket); }
void BM_Digital_Tls(benchmark::State& e) { digital(e, por_tls); }
BENCHMARK(BM_Lectura_Directa);
BENCHMARK(BM_Lectura_Unix);
BENCHMARK(BM_Lectura_Tls);
BENCHMARK(BM_Digital_Directa);
BENCHMARK(BM_Digital_Unix);
BENCHMARK(BM_Digital_Tls);

}  // namespace

int main(int argc, char** argv) {
  char plantilla[] = "/tmp/bench-red-XXXXXX";
  if (!mkdtemp(plantilla)) return 1;
  std::string carpeta = plantilla;
  if (!bench_servidor(carpeta, false, por_socket) || !bench_servidor(carpeta, true, por_tls)) {
    std::fprintf(stderr, "bench_red: a server did not start\n");
    return 1;
  }
  if (!tablero_abrir((carpeta + "/tablero").c_str())) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  flujo_cerrar();
  bench_parar(por_socket);
  bench_parar(por_tls);
  std::error_code e;
  std::filesystem::remove_all(carpeta, e);
  return 0;
}
