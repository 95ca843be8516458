// SPDX-License-Identifier: MIT
// One simulated board access with the record in time (time stamp, process, run
// compression, change log) against the same access traced as before it (order, port,
// value only), side by side in one run. Three kinds of traffic: a poller's input read
// (folded into a run), output-latch writes that change the outputs each time (every one
// recorded, with a change), and a program reading one register again and again.
// Argument: 0 crane model off, 1 on. Prints the ratio of the medians per kind last, and
// what one read of the board clock costs by itself.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "estado_tablero.h"
#include "tablero.h"

namespace {

std::string ruta;

void preparar(const benchmark::State& estado, bool en_tiempo) {
  traza_sencilla = !en_tiempo;
  tablero_reiniciar();
  tablero_rachas(true);
  tablero_modelo(estado.range(0) != 0);
  tablero_poner_entradas(0x5A);
}

// Four accesses per iteration, as EsperaOn polls.
void sondeo(benchmark::State& estado) {
  for (auto _ : estado) {
    tablero_escribir(890, 3);
    benchmark::DoNotOptimize(tablero_leer(889));
    tablero_escribir(890, 1);
    benchmark::DoNotOptimize(tablero_leer(889));
  }
  estado.SetItemsProcessed(estado.iterations() * 4);
}

// Two accesses per iteration, a new output byte each time.
void latch(benchmark::State& estado) {
  uint8_t v = 0;
  for (auto _ : estado) {
    tablero_escribir(890, 7);
    tablero_escribir(888, static_cast<uint8_t>(++v & 0x3F));
  }
  estado.SetItemsProcessed(estado.iterations() * 2);
}

void lectura(benchmark::State& estado) {
  for (auto _ : estado) benchmark::DoNotOptimize(tablero_leer(888));
  estado.SetItemsProcessed(estado.iterations());
}

void BM_Sondeo_Sencilla(benchmark::State& e) {
  preparar(e, false);
  sondeo(e);
}
void BM_Sondeo_EnTiempo(benchmark::State& e) {
  preparar(e, true);
  sondeo(e);
}
void BM_Latch_Sencilla(benchmark::State& e) {
  preparar(e, false);
  latch(e);
}
void BM_Latch_EnTiempo(benchmark::State& e) {
  preparar(e, true);
  latch(e);
}
void BM_Lectura_Sencilla(benchmark::State& e) {
  preparar(e, false);
  lectura(e);
}
void BM_Lectura_EnTiempo(benchmark::State& e) {
  preparar(e, true);
  lectura(e);
}

// The board clock read alone: its share of the difference.
void BM_Reloj(benchmark::State& estado) {
  for (auto _ : estado) benchmark::DoNotOptimize(tablero_ahora_ns());
  estado.SetItemsProcessed(estado.iterations());
}
BENCHMARK(BM_Reloj);

BENCHMARK(BM_Sondeo_Sencilla)->Arg(0)->Arg(1);
BENCHMARK(BM_Sondeo_EnTiempo)->Arg(0)->Arg(1);
BENCHMARK(BM_Latch_Sencilla)->Arg(0)->Arg(1);
BENCHMARK(BM_Latch_EnTiempo)->Arg(0)->Arg(1);
BENCHMARK(BM_Lectura_Sencilla)->Arg(0)->Arg(1);
BENCHMARK(BM_Lectura_EnTiempo)->Arg(0)->Arg(1);

// Keeps the medians (ns per access) to print the ratios after the run.
class Informe : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medianas;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.aggregate_name != "median") continue;
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end() && it->second.value > 0)
        medianas[r.run_name.str()] = 1e9 / it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  char plantilla[] = "/tmp/bench-traza-XXXXXX";
  if (!mkdtemp(plantilla)) return 1;
  ruta = std::string(plantilla) + "/tablero";
  if (!tablero_abrir(ruta.c_str())) return 1;
  std::vector<char*> args(argv, argv + argc);
  std::string rep = "--benchmark_repetitions=9";
  std::string agg = "--benchmark_report_aggregates_only=true";
  // Repetitions of all the kinds in a shuffled order: a neighbour's load that comes and
  // goes on a shared machine falls on both sides of each ratio alike.
  std::string mezcla = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, {rep.data(), agg.data(), mezcla.data()});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  Informe informe;
  benchmark::RunSpecifiedBenchmarks(&informe);
  printf("\nns per access (median of 9), in time / as before:\n");
  for (const char* tipo : {"Sondeo", "Latch", "Lectura"})
    for (const char* arg : {"0", "1"}) {
      std::string base = std::string("BM_") + tipo;
      auto a = informe.medianas.find(base + "_EnTiempo/" + arg);
      auto b = informe.medianas.find(base + "_Sencilla/" + arg);
      if (a == informe.medianas.end() || b == informe.medianas.end()) continue;
      printf("  %-8s model %s: %6.1f / %6.1f = %.2fx\n", tipo, arg[0] == '1' ? "on " : "off",
             a->second, b->second, a->second / b->second);
    }
  auto reloj = informe.medianas.find("BM_Reloj");
  if (reloj != informe.medianas.end()) printf("  one clock read: %.1f ns\n", reloj->second);
  tablero_cerrar();
  unlink(ruta.c_str());
  rmdir(plantilla);
  return 0;
}
