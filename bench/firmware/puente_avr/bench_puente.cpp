// SPDX-License-Identifier: MIT
// The primitives over the USB bridge: the firmware on the simulated chip (simavr, its
// UART a pseudo terminal; the session at the 1000000 baud the bridge offers, or at
// 115200 with --115200), driven through primitivas_talda and our io
// library with IO_BOARD naming the terminal. Per primitive: the round trips it costs
// (answers the chip sent: VALOR, RESULTADO), the frames it sent, its time over the
// terminal, and the time it would take over a USB full-speed link, whose 1 ms frames add
// up to 1 ms to each round trip (the question waits for the next frame out, the answer is
// polled in the next frame in).
//   bench_puente [--sin-puente | --115200] [benchmark flags]
// --sin-puente runs the same on the simulated board directly, for the side-by-side.
// Writes go out without waiting: their time includes draining the link (one read after
// the loop, not counted as a round trip of theirs).
// Beside the wall time (ms/op): wire_ms/op, the bytes that crossed at the session's rate
// (8N1, 10 bits a byte); chip_ms/op, the chip's own time in its exchanges from simavr's
// cycle counter (first byte in to the answer's last byte out); firmware_ms/op, what of that
// is the firmware's and not simavr's UART, which takes 11 bit times a byte.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chip_puente.h"
#include "primitivas_talda.h"
#include "tablero.h"

namespace {

bool con_puente = true, lento = false;
std::string terminal;

int64_t ahora_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <typename F>
void medir(benchmark::State& state, bool escribe, F primitiva) {
  primitiva(0);  // the session opens here, outside the count
  SD(1);
  // The fence alone, to take out of the writes' figures below.
  int64_t bytes_v = chip_bytes_linea(), ciclos_v = chip_ciclos_intercambios();
  SD(1);
  int64_t valla_bytes = chip_bytes_linea() - bytes_v;
  int64_t valla_ciclos = chip_ciclos_intercambios() - ciclos_v;
  int64_t respuestas0 = chip_respuestas(), tramas0 = chip_tramas_entrantes();
  int64_t bytes0 = chip_bytes_linea(), ciclos0 = chip_ciclos_intercambios();
  int64_t t0 = ahora_ns();
  int32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(primitiva(i++));
  int64_t respuestas_fin = chip_respuestas();
  if (escribe) SD(1);  // the writes have all been carried out once this read comes back
  int64_t tramas_fin = chip_tramas_entrantes() - (escribe ? 3 : 0);  // less the fence's frames
  int64_t bytes = chip_bytes_linea() - bytes0 - (escribe ? valla_bytes : 0);
  int64_t ciclos = chip_ciclos_intercambios() - ciclos0 - (escribe ? valla_ciclos : 0);
  double n = static_cast<double>(state.iterations());
  double ms = static_cast<double>(ahora_ns() - t0) / 1e6 / n;
  if (!con_puente) {
    state.counters["ms/op"] = ms;
    return;
  }
  double rt = static_cast<double>(respuestas_fin - respuestas0) / n;
  // The bytes' own time on the line at the session's rate (8N1: 10 bits a byte), and the
  // chip's: its cycles from each exchange's first byte in to its answer's last byte out.
  double linea_ms = static_cast<double>(bytes) * 10.0 * 1000.0 /
                    static_cast<double>(chip_baudios()) / n;
  double chip_ms = static_cast<double>(ciclos) / 16000.0 / n;
  // simavr's UART takes 11 bit times for each 8N1 byte (it counts a parity bit that is not
  // there): the part of the chip's time that is its model's line, not the firmware.
  double modelo_ms = linea_ms * 11.0 / 10.0;
  state.counters["round_trips/op"] = rt;
  state.counters["frames_out/op"] = static_cast<double>(tramas_fin - tramas0) / n;
  state.counters["ms/op"] = ms;
  state.counters["wire_ms/op"] = linea_ms;
  state.counters["chip_ms/op"] = chip_ms;
  state.counters["ms/wire"] = ms / linea_ms;
  state.counters["chip/wire"] = chip_ms / linea_ms;
  state.counters["firmware_ms/op"] = chip_ms - modelo_ms;
  state.counters["usb_ms/op"] = ms + rt * 1.0;
}

void BM_SALIDA(benchmark::State& s) {
  medir(s, true, [](int32_t i) {
    SALIDA(i & 0xFF);
    return 0;
  });
}
void BM_M1(benchmark::State& s) {
  medir(s, true, [](int32_t i) {
    M1(i & 1 ? 'D' : 'P');
    return 0;
  });
}
void BM_M4(benchmark::State& s) {
  medir(s, true, [](int32_t i) {
    M4(i & 1 ? 'I' : 'P');
    return 0;
  });
}
void BM_CONECTA(benchmark::State& s) {
  medir(s, true, [](int32_t i) {
    CONECTA(1 + (i & 7));
    return 0;
  });
}
void BM_SD(benchmark::State& s) {
  medir(s, false, [](int32_t) { return SD(1); });
}
void BM_VE_INT(benchmark::State& s) {
  medir(s, false, [](int32_t) { return VE_INT(); });
}
void BM_SD_INT(benchmark::State& s) {
  medir(s, false, [](int32_t) {
    int32_t m[8];
    SD_INT(m);
    return m[0];
  });
}
void BM_SAW(benchmark::State& s) {
  medir(s, false, [](int32_t) { return SAW(); });
}
void BM_leeanalogica(benchmark::State& s) {
  medir(s, false, [](int32_t) { return leeanalogica(2); });
}
void BM_SA_INT(benchmark::State& s) {
  medir(s, false, [](int32_t) {
    int32_t v[4];
    SA_INT(v);
    return v[0];
  });
}
// Few iterations: each read is a real round trip of a few milliseconds.
BENCHMARK(BM_SALIDA)->Iterations(200)->UseRealTime();
BENCHMARK(BM_M1)->Iterations(200)->UseRealTime();
BENCHMARK(BM_M4)->Iterations(200)->UseRealTime();
BENCHMARK(BM_CONECTA)->Iterations(200)->UseRealTime();
BENCHMARK(BM_SD)->Iterations(100)->UseRealTime();
BENCHMARK(BM_VE_INT)->Iterations(100)->UseRealTime();
BENCHMARK(BM_SD_INT)->Iterations(100)->UseRealTime();
BENCHMARK(BM_SAW)->Iterations(100)->UseRealTime();
BENCHMARK(BM_leeanalogica)->Iterations(100)->UseRealTime();
BENCHMARK(BM_SA_INT)->Iterations(50)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::string carpeta = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
                        "/bench_puente_" + std::to_string(getpid());
  std::string tablero = carpeta + ".tablero";
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--sin-puente") || !std::strcmp(argv[i], "--115200")) {
      if (argv[i][2] == 's')
        con_puente = false;
      else
        lento = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  if (!tablero_abrir(tablero.c_str())) return 1;
  tablero_modelo(false);
  if (con_puente) {
    // The client's serial lock file beside the rest, not in the system's lock folder.
    mkdir((carpeta + ".cerrojos").c_str(), 0755);
    setenv("IO_LOCK_DIR", (carpeta + ".cerrojos").c_str(), 1);
    std::string enlace = carpeta + ".tty";
    if (!chip_iniciar(PUENTE_ELF, enlace, &terminal)) return 1;
    setenv("IO_BOARD", (enlace + (lento ? ",baud=115200" : "")).c_str(), 1);
  } else {
    unsetenv("IO_BOARD");
    setenv("IO_SIM_FILE", tablero.c_str(), 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (con_puente) {
    chip_parar();
    unlink((carpeta + ".tty").c_str());
    rmdir((carpeta + ".cerrojos").c_str());
  }
  tablero_cerrar();
  unlink(tablero.c_str());
  return 0;
}
