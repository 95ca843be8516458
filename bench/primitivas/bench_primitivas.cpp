// Each primitive through its dlsym'd pointer in libprimitivas_talda.so against the raw
// PortOut/PortIn calls it makes (dlsym'd from the same libio.so), on the simulated board,
// in one run. Prints the ratio per primitive; the reports make no port access at all.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "primitivas_talda.h"
#include "tablero.h"

namespace {

struct Primitivas {
#define PRIMITIVA(nombre) decltype(&::nombre) nombre = nullptr;
#include "lista_primitivas.inc"
#undef PRIMITIVA
} p;

typedef void (*TPortOut)(int32_t, int32_t);
typedef int32_t (*TPortIn)(int32_t);
TPortOut PortOut;
TPortIn PortIn;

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
inline int32_t crudo_digital() {
  PortOut(890, 3);
  int32_t a = PortIn(889);
  PortOut(890, 1);
  int32_t b = PortIn(889);
  return a + b;
}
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

// Runs `cuerpo` and reports the port accesses it makes per call.
template <typename F>
void medir(benchmark::State& st, F cuerpo) {
  uint32_t antes = tablero_ultimo_orden();
  for (auto _ : st) cuerpo();
  uint32_t despues = tablero_ultimo_orden();
  st.counters["accesos"] = benchmark::Counter(
      st.iterations() ? double(despues - antes) / double(st.iterations()) : 0.0);
}

void par(const char* nombre, void (*prim)(), void (*crudo)()) {
  benchmark::RegisterBenchmark((std::string(nombre) + "/primitiva").c_str(),
                               [prim](benchmark::State& st) { medir(st, prim); })
      ->Unit(benchmark::kNanosecond);
  if (crudo)
    benchmark::RegisterBenchmark((std::string(nombre) + "/crudo").c_str(),
                                 [crudo](benchmark::State& st) { medir(st, crudo); })
        ->Unit(benchmark::kNanosecond);
}

int32_t estados[8];
uint8_t codigos[4];
int32_t voltios[4];
const uint8_t DIPD[4] = {'D', 'I', 'P', 'D'};
int32_t alterna;

void registrar() {
  par("CONECTA", [] { p.CONECTA(3); }, [] { crudo_salida(4); });
  par("DESCONECTA", [] { p.DESCONECTA(3); }, [] { crudo_salida(0); });
  par("APAGA", [] { p.APAGA(3); }, [] { crudo_salida(0); });
  par("SALIDA", [] { p.SALIDA(0x55); }, [] { crudo_salida(0x55); });
  par("EnviaOcteto", [] { p.EnviaOcteto(0x55); }, [] { crudo_salida(0x55); });
  par("CONECTAR", [] { p.CONECTAR(); }, [] { crudo_salida(255); });
  par("DESCONECTAR", [] { p.DESCONECTAR(); }, [] { crudo_salida(0); });
  par("M1", [] { p.M1((alterna++ & 1) ? 'D' : 'I'); }, [] { crudo_salida(0); crudo_salida(2); });
  par("M2", [] { p.M2('D'); }, [] { crudo_salida(0); crudo_salida(8); });
  par("M3", [] { p.M3('I'); }, [] { crudo_salida(0); crudo_salida(16); });
  par("M4", [] { p.M4('P'); }, [] { crudo_salida(0); crudo_salida(0); });
  par("M", [] { p.M(DIPD); }, [] {
    for (int i = 0; i < 8; ++i) crudo_salida(i);
  });
  par("VE_INT", [] { benchmark::DoNotOptimize(p.VE_INT()); },
      [] { benchmark::DoNotOptimize(crudo_digital()); });
  par("SD", [] { benchmark::DoNotOptimize(p.SD(3)); },
      [] { benchmark::DoNotOptimize(crudo_digital()); });
  par("entrada", [] { benchmark::DoNotOptimize(p.entrada(3)); },
      [] { benchmark::DoNotOptimize(crudo_digital()); });
  par("SD_INT", [] { p.SD_INT(estados); }, [] { benchmark::DoNotOptimize(crudo_digital()); });
  // Input 1 is active: one read and back.
  par("EsperaOn", [] { p.EsperaOn(1); }, [] { benchmark::DoNotOptimize(crudo_digital()); });
  par("EsperaOff", [] { p.EsperaOff(2); }, [] { benchmark::DoNotOptimize(crudo_digital()); });
  par("SAW", [] { benchmark::DoNotOptimize(p.SAW()); },
      [] { benchmark::DoNotOptimize(crudo_analogica(1, false)); });
  par("SAX", [] { benchmark::DoNotOptimize(p.SAX()); },
      [] { benchmark::DoNotOptimize(crudo_analogica(2, false)); });
  par("SAY", [] { benchmark::DoNotOptimize(p.SAY()); },
      [] { benchmark::DoNotOptimize(crudo_analogica(4, false)); });
  par("SAZ", [] { benchmark::DoNotOptimize(p.SAZ()); },
      [] { benchmark::DoNotOptimize(crudo_analogica(8, false)); });
  par("leeanalogica", [] { benchmark::DoNotOptimize(p.leeanalogica(1)); },
      [] { benchmark::DoNotOptimize(crudo_analogica(1, false)); });
  // The analog read's two zero pauses are part of its protocol: the same raw accesses
  // with those two yields show what is left for the library itself.
  par("leeanalogica+pausas", [] { benchmark::DoNotOptimize(p.leeanalogica(1)); },
      [] { benchmark::DoNotOptimize(crudo_analogica(1, true)); });
  par("SA_INT", [] { p.SA_INT(voltios); }, [] {
    for (int c = 1; c <= 8; c *= 2) benchmark::DoNotOptimize(crudo_analogica(c, false));
  });
  // No port access: nanoseconds on their own.
  par("VS_INT", [] { benchmark::DoNotOptimize(p.VS_INT()); }, nullptr);
  par("SALIDA_INT", [] { p.SALIDA_INT(estados); benchmark::ClobberMemory(); }, nullptr);
  par("M_INT", [] { p.M_INT(codigos); benchmark::ClobberMemory(); }, nullptr);
  par("CONECTADO_INT", [] { p.CONECTADO_INT(codigos); benchmark::ClobberMemory(); }, nullptr);
  par("segundos(0.5)", [] { p.segundos(0.5f); }, nullptr);
  par("CONECTA(9) rechazado", [] { p.CONECTA(9); }, nullptr);
}

// Console output as usual, and the times kept for the table of ratios.
class Informe : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        tiempos[r.benchmark_name()] = r.GetAdjustedRealTime();
        auto a = r.counters.find("accesos");
        if (a != r.counters.end()) accesos[r.benchmark_name()] = a->second.value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> tiempos, accesos;
};

}  // namespace

int main(int argc, char** argv) {
  char ruta[256];
  std::snprintf(ruta, sizeof ruta, "/tmp/bench_primitivas.%d.tablero", int(getpid()));
  setenv("IO_SIM_FILE", ruta, 1);
  if (!tablero_abrir(ruta)) return 1;
  tablero_modelo(false);
  tablero_reiniciar();
  tablero_poner_entrada(1, true);
  for (int c = 1; c <= 4; ++c) tablero_poner_analogica(c, static_cast<uint8_t>(60 * c));

  void* h = dlopen(RUTA_PRIMITIVAS, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  bool bien = true;
#define PRIMITIVA(nombre) bien = buscar(h, #nombre, p.nombre) && bien;
#include "lista_primitivas.inc"
#undef PRIMITIVA
  p.VS_INT();  // binds: libio.so is now loaded next to the library
  void* io = dlopen(RUTA_IO, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!bien || !io || !buscar(io, "PortOut", PortOut) || !buscar(io, "PortIn", PortIn)) {
    std::fprintf(stderr, "primitives or libio.so entry points missing\n");
    return 1;
  }

  registrar();
  benchmark::Initialize(&argc, argv);
  Informe informe;
  benchmark::RunSpecifiedBenchmarks(&informe);

  std::printf("\n%-22s %12s %12s %8s %9s\n", "primitive", "lib ns", "raw ns", "ratio", "accesses");
  for (const auto& t : informe.tiempos) {
    const std::string& nombre = t.first;
    std::string::size_type barra = nombre.rfind("/primitiva");
    if (barra == std::string::npos) continue;
    std::string base = nombre.substr(0, barra);
    auto c = informe.tiempos.find(base + "/crudo");
    double acc = informe.accesos[nombre];
    if (c == informe.tiempos.end())
      std::printf("%-22s %12.1f %12s %8s %9.2f\n", base.c_str(), t.second, "-", "-", acc);
    else
      std::printf("%-22s %12.1f %12.1f %8.3f %9.2f%s\n", base.c_str(), t.second, c->second,
                  t.second / c->second, acc,
                  acc != informe.accesos[base + "/crudo"] ? "  (accesses differ!)" : "");
  }
  dlclose(io);
  dlclose(h);
  tablero_cerrar();
  unlink(ruta);
  return 0;
}
