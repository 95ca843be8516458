// SPDX-License-Identifier: MIT
// Each primitive through its dlsym'd pointer in libprimitivas_talda.so against the raw
// PortOut/PortIn calls it makes (dlsym'd from the same libio.so), on the simulated board,
// in one run. Prints the ratio per primitive; the reports make no port access at all.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "primitivas_talda.h"
#include "tablero.h"

namespace {

// Times library primitives and, where they touch the port, the same accesses made by hand. main
// opens the simulated board and fills this table of function pointers by name with buscar;
// registrar then pairs primitives with raw sequences through par. medir runs the two sides in
// alternating batches and stores counters, and Informe keeps their medians for main's closing
// table. One list file both declares the members here and drives the lookups in main, so the two
// stay in step. The registered lambdas read p when they run, so it must be filled before the
// benchmarks start.
struct Primitivas {
#define PRIMITIVA(nombre) decltype(&::nombre) nombre = nullptr;
#include "lista_primitivas.inc"
#undef PRIMITIVA
} p;

typedef void (*TPortOut)(int32_t, int32_t);
typedef int32_t (*TPortIn)(int32_t);
TPortOut PortOut;
TPortIn PortIn;

// Copies the pointer's bytes because C++ does not guarantee a cast from an object pointer to a
// function pointer; T must therefore be a pointer as wide as void*. A missing name leaves destino
// null and returns false.
template <typename T>
bool buscar(void* h, const char* nombre, T& destino) {
  void* s = dlsym(h, nombre);
  std::memcpy(&destino, &s, sizeof s);
  return s != nullptr;
}

// The raw accesses of the three sequences, as the primitives make them.
inline void crudo_salida(int32_t v) {
  PortOut(890, 7);
  PortOut(888, v);
}
// Two control writes, each followed by its read: 4 accesses. The sum just makes the result depend
// on both reads.
inline int32_t crudo_digital() {
  PortOut(890, 3);
  int32_t a = PortIn(889);
  PortOut(890, 1);
  int32_t b = PortIn(889);
  return a + b;
}
// Ten accesses: two rounds of four writes and one read, which differ only in the last control
// value, 2 and then 0. With pausas the thread yields between that write and the read.
inline int32_t crudo_analogica(int32_t c, bool pausas) {
  PortOut(890, 5);
  PortOut(888, c);
  PortOut(890, 8);
  PortOut(890, 2);
  if (pausas) sched_yield();
  int32_t a = PortIn(889);
  PortOut(890, 5);
  PortOut(888, c);
  PortOut(890, 8);
  PortOut(890, 0);
  if (pausas) sched_yield();
  int32_t b = PortIn(889);
  return a + b;
}

// The primitive and its raw calls in alternating batches of one benchmark, so that both
// see the same machine load; counters give ns per call of each, their ratio, and the port
// accesses per call of each.
const int LOTE = 64;

typedef std::chrono::steady_clock Reloj;

// A batch of 64 calls spreads the cost of reading the clock, so the figures are averages per call.
// With a null crudo the second interval holds no calls, so only lib_ns and accesos are reported.
void medir(benchmark::State& st, void (*prim)(), void (*crudo)()) {
  double tp = 0, tc = 0;
  uint64_t ap = 0, ac = 0;
  for (auto _ : st) {
    uint32_t o0 = tablero_ultimo_orden();
    Reloj::time_point t0 = Reloj::now();
    for (int i = 0; i < LOTE; ++i) prim();
    Reloj::time_point t1 = Reloj::now();
    uint32_t o1 = tablero_ultimo_orden();
    if (crudo)
      for (int i = 0; i < LOTE; ++i) crudo();
    Reloj::time_point t2 = Reloj::now();
    uint32_t o2 = tablero_ultimo_orden();
    tp += std::chrono::duration<double, std::nano>(t1 - t0).count();
    tc += std::chrono::duration<double, std::nano>(t2 - t1).count();
    // Unsigned 32-bit subtraction stays right when the order counter wraps: from 4294967290 to 10
    // it gives 16 accesses. The running sum is 64-bit.
    ap += o1 - o0;
    ac += o2 - o1;
  }
  double n = double(st.iterations()) * LOTE;
  if (n == 0) return;
  st.counters["lib_ns"] = tp / n;
  st.counters["accesos"] = double(ap) / n;
  if (crudo) {
    st.counters["raw_ns"] = tc / n;
    // Ratio of the summed times within one repetition. The table shows the median of five such
    // ratios, which need not equal the median lib ns divided by the median raw ns.
    st.counters["ratio"] = tp / tc;
    st.counters["accesos_raw"] = double(ac) / n;
  }
}

// The benchmark runs long after this returns, so both pointers are captured by value. Plain
// function pointers accept only lambdas without captures, which is why the operands live at
// namespace scope.
void par(const char* nombre, void (*prim)(), void (*crudo)()) {
  benchmark::RegisterBenchmark(nombre,
                               [prim, crudo](benchmark::State& st) { medir(st, prim, crudo); })
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

int32_t estados[8];
uint8_t codigos[4];
int32_t voltios[4];
const uint8_t DIPD[4] = {'D', 'I', 'P', 'D'};
int32_t alterna;

void registrar() {
  par(
      "CONECTA", [] { p.CONECTA(3); }, [] { crudo_salida(4); });
  par(
      "DESCONECTA", [] { p.DESCONECTA(3); }, [] { crudo_salida(0); });
  par(
      "APAGA", [] { p.APAGA(3); }, [] { crudo_salida(0); });
  par(
      "SALIDA", [] { p.SALIDA(0x55); }, [] { crudo_salida(0x55); });
  par(
      "EnviaOcteto", [] { p.EnviaOcteto(0x55); }, [] { crudo_salida(0x55); });
  par(
      "CONECTAR", [] { p.CONECTAR(); }, [] { crudo_salida(255); });
  par(
      "DESCONECTAR", [] { p.DESCONECTAR(); }, [] { crudo_salida(0); });
  par(
      "M1", [] { p.M1((alterna++ & 1) ? 'D' : 'I'); },
      [] {
        crudo_salida(0);
        crudo_salida(2);
      });
  par(
      "M2", [] { p.M2('D'); },
      [] {
        crudo_salida(0);
        crudo_salida(8);
      });
  par(
      "M3", [] { p.M3('I'); },
      [] {
        crudo_salida(0);
        crudo_salida(16);
      });
  par(
      "M4", [] { p.M4('P'); },
      [] {
        crudo_salida(0);
        crudo_salida(0);
      });
  par(
      "M", [] { p.M(DIPD); },
      [] {
        for (int i = 0; i < 8; ++i) crudo_salida(i);
      });
  par(
      "VE_INT", [] { benchmark::DoNotOptimize(p.VE_INT()); },
      [] { benchmark::DoNotOptimize(crudo_digital()); });
  par(
      "SD", [] { benchmark::DoNotOptimize(p.SD(3)); },
      [] { benchmark::DoNotOptimize(crudo_digital()); });
  par(
      "entrada", [] { benchmark::DoNotOptimize(p.entrada(3)); },
      [] { benchmark::DoNotOptimize(crudo_digital()); });
  par(
      "SD_INT", [] { p.SD_INT(estados); }, [] { benchmark::DoNotOptimize(crudo_digital()); });
  // Input 1 is active: one read and back.
  par(
      "EsperaOn", [] { p.EsperaOn(1); }, [] { benchmark::DoNotOptimize(crudo_digital()); });
  // main raises only input 1. The raw side is a single digital read, so the ratio is meaningful
  // only while the wait finds input 2 off at its first look.
  par(
      "EsperaOff", [] { p.EsperaOff(2); }, [] { benchmark::DoNotOptimize(crudo_digital()); });
  par(
      "SAW", [] { benchmark::DoNotOptimize(p.SAW()); },
      [] { benchmark::DoNotOptimize(crudo_analogica(1, false)); });
  par(
      "SAX", [] { benchmark::DoNotOptimize(p.SAX()); },
      [] { benchmark::DoNotOptimize(crudo_analogica(2, false)); });
  par(
      "SAY", [] { benchmark::DoNotOptimize(p.SAY()); },
      [] { benchmark::DoNotOptimize(crudo_analogica(4, false)); });
  par(
      "SAZ", [] { benchmark::DoNotOptimize(p.SAZ()); },
      [] { benchmark::DoNotOptimize(crudo_analogica(8, false)); });
  par(
      "leeanalogica", [] { benchmark::DoNotOptimize(p.leeanalogica(1)); },
      [] { benchmark::DoNotOptimize(crudo_analogica(1, false)); });
  // The analog read's two zero pauses are part of its protocol: the same raw accesses
  // with those two yields show what is left for the library itself.
  par(
      "leeanalogica+pausas", [] { benchmark::DoNotOptimize(p.leeanalogica(1)); },
      [] { benchmark::DoNotOptimize(crudo_analogica(1, true)); });
  // c takes 1, 2, 4 and 8, the selectors used for SAW to SAZ above: four analog reads of 10
  // accesses, 40 in all.
  par(
      "SA_INT", [] { p.SA_INT(voltios); },
      [] {
        for (int c = 1; c <= 8; c *= 2) benchmark::DoNotOptimize(crudo_analogica(c, false));
      });
  // No port access: nanoseconds on their own.
  par(
      "VS_INT", [] { benchmark::DoNotOptimize(p.VS_INT()); }, nullptr);
  par(
      "SALIDA_INT",
      [] {
        p.SALIDA_INT(estados);
        benchmark::ClobberMemory();
      },
      nullptr);
  par(
      "M_INT",
      [] {
        p.M_INT(codigos);
        benchmark::ClobberMemory();
      },
      nullptr);
  par(
      "CONECTADO_INT",
      [] {
        p.CONECTADO_INT(codigos);
        benchmark::ClobberMemory();
      },
      nullptr);
  par(
      "segundos(0.5)", [] { p.segundos(0.5f); }, nullptr);
  par(
      "CONECTA(9) rechazado", [] { p.CONECTA(9); }, nullptr);
}

// Console output as usual, and the medians kept for the table of ratios.
class Informe : public benchmark::ConsoleReporter {
 public:
  // Just the median aggregate is stored, under the function name without the repetitions suffix,
  // so main finds it by the registered name. The base call still prints the usual console lines.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        std::map<std::string, double>& c = medianas[r.run_name.function_name];
        for (const auto& k : r.counters) c[k.first] = k.second.value;
        orden.push_back(r.run_name.function_name);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::vector<std::string> orden;
  std::map<std::string, std::map<std::string, double>> medianas;
};

}  // namespace

int main(int argc, char** argv) {
  char ruta[256];
  std::snprintf(ruta, sizeof ruta, "/tmp/bench_primitivas.%d.tablero", int(getpid()));
  // libio.so must work on the same board file as this program, or the order counter read in medir
  // would miss the library's accesses.
  setenv("IO_SIM_FILE", ruta, 1);
  if (!tablero_abrir(ruta)) return 1;
  tablero_modelo(false);
  tablero_reiniciar();
  tablero_poner_entrada(1, true);
  // Gives 60, 120, 180 and 240, which all fit in a uint8_t.
  for (int c = 1; c <= 4; ++c) tablero_poner_analogica(c, static_cast<uint8_t>(60 * c));

  void* h = dlopen(RUTA_PRIMITIVAS, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  bool bien = true;
// buscar stands to the left of && so that it runs for each name even after an earlier one has
// failed.
#define PRIMITIVA(nombre) bien = buscar(h, #nombre, p.nombre) && bien;
#include "lista_primitivas.inc"
#undef PRIMITIVA
  p.VS_INT();  // binds: libio.so is now loaded next to the library
  // RTLD_NOLOAD yields a handle only if the library is already loaded, so the raw calls use the
  // very copy the primitives use. The handle still counts as a reference and needs its own
  // dlclose.
  void* io = dlopen(RUTA_IO, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  // The handle is tested before the lookups, so dlsym never gets a null one, which it could take
  // as a request to search the global scope.
  if (!bien || !io || !buscar(io, "PortOut", PortOut) || !buscar(io, "PortIn", PortIn)) {
    std::fprintf(stderr, "primitives or libio.so entry points missing\n");
    return 1;
  }

  registrar();
  benchmark::Initialize(&argc, argv);
  Informe informe;
  benchmark::RunSpecifiedBenchmarks(&informe);

  std::printf("\nMedians of 5 runs, batches of %d calls alternating with the raw calls\n", LOTE);
  std::printf("%-22s %10s %10s %8s %9s %9s\n", "primitive", "lib ns", "raw ns", "ratio", "accesses",
              "raw acc.");
  for (const std::string& nombre : informe.orden) {
    std::map<std::string, double>& c = informe.medianas[nombre];
    // count does not insert, whereas indexing with a missing key would add a zero entry. Rows
    // without a raw side get dashes.
    if (c.count("ratio"))
      std::printf("%-22s %10.1f %10.1f %8.3f %9.2f %9.2f\n", nombre.c_str(), c["lib_ns"],
                  c["raw_ns"], c["ratio"], c["accesos"], c["accesos_raw"]);
    else
      std::printf("%-22s %10.1f %10s %8s %9.2f\n", nombre.c_str(), c["lib_ns"], "-", "-",
                  c["accesos"]);
  }
  dlclose(io);
  dlclose(h);
  tablero_cerrar();
  unlink(ruta);
  return 0;
}
