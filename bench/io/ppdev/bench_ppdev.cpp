// SPDX-License-Identifier: MIT
// ioctls per board sequence on a real port through ppdev: each sequence's port accesses
// are counted at the entry-point table, its ioctls at the device seam (a fake device, so
// no hardware is needed). One ioctl per port access, nothing more: extra = 0.
// Run with IO_BOARD set to any device path, e.g. IO_BOARD=/dev/parport9 (the fake
// device accepts it); it is set to that when unset.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "io.h"
#include "secuencias.h"

namespace {

typedef int64_t (*TIoctls)();
TIoctls ioctls = nullptr;
TPortOut port_out = nullptr;
TPortIn port_in = nullptr;
int64_t accesos = 0;

void IO_CALL contar_out(int32_t puerto, int32_t valor) {
  ++accesos;
  port_out(puerto, valor);
}
int32_t IO_CALL contar_in(int32_t puerto) {
  ++accesos;
  return port_in(puerto);
}

// Binds the benchmark's io library and counts every PortOut/PortIn the layer makes.
bool preparar() {
  static bool listo = [] {
    setenv("IO_BOARD", "/dev/parport9", 0);
    if (LoadIODLL() != 0) return false;
    ioctls = reinterpret_cast<TIoctls>(plataforma_simbolo(hio, "prueba_ppdev_ioctls"));
    if (!ioctls) return false;
    GuardaTablero g(cerrojo_tablero);
    port_out = io_tabla.PortOut;
    port_in = io_tabla.PortIn;
    io_tabla.PortOut = contar_out;
    io_tabla.PortIn = contar_in;
    return true;
  }();
  return listo;
}

template <typename F>
void medir(benchmark::State& state, F secuencia) {
  if (!preparar()) {
    state.SkipWithError("the benchmark's io library (fake ppdev device) could not be bound");
    return;
  }
  secuencia(0);  // the claim happens here, outside the count
  int64_t ioctls0 = ioctls(), accesos0 = accesos;
  int32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(secuencia(i++));
  double n = static_cast<double>(state.iterations());
  double io = static_cast<double>(ioctls() - ioctls0), ac = static_cast<double>(accesos - accesos0);
  state.counters["accesses/seq"] = ac / n;
  state.counters["ioctls/seq"] = io / n;
  state.counters["extra"] = (io - ac) / n;
}

void BM_OutputLatchWrite(benchmark::State& state) {
  medir(state, [](int32_t v) {
    SALIDA_DIGITAL(v);
    return 0;
  });
}
void BM_DigitalInputRead(benchmark::State& state) {
  medir(state, [](int32_t) { return VE_INT(); });
}
void BM_AnalogRead(benchmark::State& state) {
  medir(state, [](int32_t) { return leer_entrada_analogica_num(1); });
}
BENCHMARK(BM_OutputLatchWrite);
BENCHMARK(BM_DigitalInputRead);
BENCHMARK(BM_AnalogRead);

}  // namespace

BENCHMARK_MAIN();
