// SPDX-License-Identifier: MIT
// The board I/O layer against the same PortOut/PortIn calls made straight on libio.so's
// simulated board, in one run: ns per output-latch write, digital read and analog read.
// Argument: 0 crane model off, 1 on (the board as a user gets it). Prints the ratios last.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "io.h"
#include "plataforma.h"
#include "secuencias.h"
#include "tablero.h"

namespace {

// Looked up by symbol and called as they are, so the Directo loops bypass the layer's binding
// check and board lock. preparar sets both before a loop uses them.
TPortOut out_directo;
TPortIn in_directo;

// Runs as the Setup hook, outside the timed loop. LoadIODLL goes first because the lookups need
// hio. The reset comes before the model and input values, so both sides of a pair start from the
// same board.
void preparar(const benchmark::State& estado) {
  LoadIODLL();
  out_directo = reinterpret_cast<TPortOut>(plataforma_simbolo(hio, "PortOut"));
  in_directo = reinterpret_cast<TPortIn>(plataforma_simbolo(hio, "PortIn"));
  tablero_reiniciar();
  tablero_modelo(estado.range(0) != 0);
  tablero_poner_entradas(0x5A);
  tablero_poner_analogica(1, 0x3C);
}

void BM_Salida_Capa(benchmark::State& estado) {
  int32_t v = 0;
  // The mask keeps the value within 0 to 63, and the increment makes each write differ from the
  // one before.
  for (auto _ : estado) SALIDA_DIGITAL(++v & 0x3F);
}
void BM_Salida_Directo(benchmark::State& estado) {
  int32_t v = 0;
  for (auto _ : estado) {
    out_directo(PUERTO_CONTROL, 7);
    out_directo(PUERTO_DATOS, ++v & 0x3F);
  }
}

void BM_Digital_Capa(benchmark::State& estado) {
  for (auto _ : estado) benchmark::DoNotOptimize(VE_INT());
}
void BM_Digital_Directo(benchmark::State& estado) {
  for (auto _ : estado) {
    out_directo(PUERTO_CONTROL, 3);
    int32_t s1 = in_directo(PUERTO_ESTADO);
    out_directo(PUERTO_CONTROL, 1);
    int32_t s2 = in_directo(PUERTO_ESTADO);
    // Status bits 3 to 6 carry one inverted nibble per read: s1 the low one, s2 the high one. With
    // masked values s1 = 0x28 and s2 = 0x50, the shifts give 5 and 10, inverting gives 10 and 5,
    // and the result is 5 * 16 + 10 = 0x5A.
    benchmark::DoNotOptimize((~((s2 & 0x78) >> 3) & 0x0F) * 16 + (~((s1 & 0x78) >> 3) & 0x0F));
  }
}

// Both do the protocol's two zero-length pauses.
void BM_Analogica_Capa(benchmark::State& estado) {
  for (auto _ : estado) benchmark::DoNotOptimize(leer_entrada_analogica_num(1));
}
// The channel is selected again for each nibble; control 2 precedes the low read and control 0 the
// high one. Unlike the digital read, nothing is inverted: masked status 0x60 then 0x18 gives 12
// and 3, so 3 * 16 + 12 = 0x3C.
void BM_Analogica_Directo(benchmark::State& estado) {
  for (auto _ : estado) {
    out_directo(PUERTO_CONTROL, 5);
    out_directo(PUERTO_DATOS, 1);
    out_directo(PUERTO_CONTROL, 8);
    out_directo(PUERTO_CONTROL, 2);
    plataforma_dormir(0);
    int32_t bajo = (in_directo(PUERTO_ESTADO) & 0x78) >> 3;
    out_directo(PUERTO_CONTROL, 5);
    out_directo(PUERTO_DATOS, 1);
    out_directo(PUERTO_CONTROL, 8);
    out_directo(PUERTO_CONTROL, 0);
    plataforma_dormir(0);
    int32_t alto = (in_directo(PUERTO_ESTADO) & 0x78) >> 3;
    benchmark::DoNotOptimize(alto * 16 + bajo);
  }
}

// What the layer adds to each sequence, alone: the binding check and the board lock.
void BM_Capa_VinculoYCerrojo(benchmark::State& estado) {
  for (auto _ : estado) {
    LoadIODLL();
    // Scoped to one iteration, so the figure includes letting go of the lock as well as taking it.
    GuardaTablero g(cerrojo_tablero);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Capa_VinculoYCerrojo)
    ->Setup(preparar)
    ->Arg(0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Registers both sides with equal setup, arguments and repetitions, so their medians are
// comparable. The name is pasted into both function names, and main rebuilds those names to find
// the results.
#define PAR(nombre) \
  BENCHMARK(BM_##nombre##_Capa) \
      ->Setup(preparar) \
      ->Arg(0) \
      ->Arg(1) \
      ->Repetitions(5) \
      ->ReportAggregatesOnly(true); \
  BENCHMARK(BM_##nombre##_Directo) \
      ->Setup(preparar) \
      ->Arg(0) \
      ->Arg(1) \
      ->Repetitions(5) \
      ->ReportAggregatesOnly(true)
PAR(Salida);
PAR(Digital);
PAR(Analogica);

// Keeps the median of each benchmark to print layer / direct at the end.
class Informe : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medianas;
  // Keys look like BM_Salida_Capa/0. Plain repetitions have no aggregate name and are skipped.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median")
        medianas[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  char ruta[256];
  snprintf(ruta, sizeof ruta, "/tmp/io-bench-%d.tablero", static_cast<int>(getpid()));
  // Set before the benchmarks run, since preparar binds the library from there.
  setenv("IO_SIM_FILE", ruta, 1);
  benchmark::Initialize(&argc, argv);
  Informe informe;
  benchmark::RunSpecifiedBenchmarks(&informe);
  const char* nombres[3][2] = {
      {"Salida", "output-latch write"}, {"Digital", "digital read"}, {"Analogica", "analog read"}};
  printf("\nlayer / direct (median ns; target at most 1.10):\n");
  for (const char* modelo : {"0", "1"})
    for (auto& n : nombres) {
      std::string base = std::string("BM_") + n[0];
      auto c = informe.medianas.find(base + "_Capa/" + modelo);
      auto d = informe.medianas.find(base + "_Directo/" + modelo);
      // A command-line filter can leave out either side; such a pair gets no ratio.
      if (c == informe.medianas.end() || d == informe.medianas.end() || d->second <= 0) continue;
      printf("  %-18s model %-3s  layer %8.1f ns  direct %8.1f ns  ratio %.3f\n", n[1],
             *modelo == '1' ? "on" : "off", c->second, d->second, c->second / d->second);
    }
  auto v = informe.medianas.find("BM_Capa_VinculoYCerrojo/0");
  if (v != informe.medianas.end())
    printf("  binding check + board lock alone: %.1f ns per sequence\n", v->second);
  tablero_cerrar();
  unlink(ruta);
  return 0;
}
