// SPDX-License-Identifier: MIT
// The runner's own cost per run. A whole run of a program that ends at once (/bin/true)
// is all overhead: the worker, the output folder, the private board, the full sandbox, the
// verdict, JUnit and the picture. Target: within 4 times a bare bubblewrap sandbox of
// /bin/true (`bwrap --unshare-all --ro-bind / / /bin/true`), timed in the same run (the
// counter veces_bwrap). The parts are timed alone too. And a class of 40 one-second runs at
// -j 8 (and -j 32) against its ideal, rounds of runs at once times one second (the counter
// veces_ideal; target 1.05): slow, not for CI.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dibujo.h"
#include "tablero.h"

namespace fs = std::filesystem;

namespace {

const char* const ESCENARIO = R"([programa]
duracion = 5
[[espera]]
nombre = "para"
tipo = "reaccion"
entrada = 1
salida = 1
plazo = 0.5
[[espera]]
nombre = "apagado"
tipo = "apagado_final"
[[espera]]
nombre = "sale"
tipo = "sale"
antes = 5
)";

void preparar() {
  fs::create_directories(CARPETA_BENCH);
  std::ofstream(std::string(CARPETA_BENCH) + "/e.toml") << ESCENARIO;
}

extern "C" char** environ;

// Runs `palabras` (no shell: its cost would be counted) with its output to /dev/null, in
// CARPETA_BENCH; its exit status, or -1.
int lanzar(std::vector<std::string> palabras) {
  std::vector<char*> argv;
  for (std::string& p : palabras) argv.push_back(&p[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int r = posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  int st = 0;
  if (r != 0 || waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Seconds of one bare bubblewrap sandbox of /bin/true, the best of a few.
double bwrap_desnudo() {
  double mejor = 1e9;
  for (int32_t i = 0; i < 20; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (lanzar({"bwrap", "--unshare-all", "--ro-bind", "/", "/", "/bin/true"}) != 0) return -1;
    mejor = std::min(mejor,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return mejor;
}

void correr(benchmark::State& estado, const char* opciones) {
  preparar();
  if (chdir(CARPETA_BENCH) != 0) {
    estado.SkipWithError("no bench folder");
    return;
  }
  std::vector<std::string> orden = {CORREGIR, "e.toml", "-o", "out"};
  if (*opciones) orden.push_back(opciones);
  orden.insert(orden.end(), {"--", "/bin/true"});
  double desnudo = bwrap_desnudo();
  double segundos = 0;
  for (auto _ : estado) {
    auto t0 = std::chrono::steady_clock::now();
    int r = lanzar(orden);
    segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r < 0 || r > 1) {
      estado.SkipWithError("corregir failed");
      break;
    }
  }
  if (desnudo > 0 && estado.iterations() > 0) {
    estado.counters["bwrap_ms"] = desnudo * 1e3;
    estado.counters["veces_bwrap"] = segundos / double(estado.iterations()) / desnudo;
  }
}

void BM_corrida_entera(benchmark::State& estado) { correr(estado, ""); }
void BM_corrida_sin_aislar(benchmark::State& estado) { correr(estado, "--sin-aislar"); }

void BM_tablero_nuevo(benchmark::State& estado) {
  preparar();
  std::string ruta = std::string(CARPETA_BENCH) + "/tablero";
  for (auto _ : estado) {
    fs::remove(ruta);
    tablero_abrir(ruta.c_str());
    tablero_reiniciar();
    tablero_modelo(true);
    tablero_poner_ejes(EjesGrua{0.5f, 0.5f, 0.5f});
    tablero_limpiar_traza();
    benchmark::DoNotOptimize(tablero_ultimo_cambio());
    tablero_cerrar();
  }
}

void BM_dibujo(benchmark::State& estado) {
  preparar();
  // A 10 s run with a change every 20 ms and a few expectations.
  Registro r;
  r.fin_ns = 10 * NS_POR_S;
  for (int32_t i = 0; i < 500; ++i) {
    CambioTablero c{};
    c.ns = int64_t(i) * 20000000;
    c.salidas = uint8_t(i / 50 % 2);
    c.entradas = uint8_t(i / 70 % 2);
    c.ejes[0] = float(i) / 500.0f;
    c.analogica[0] = uint8_t(i % 256);
    r.cambios.push_back(c);
  }
  std::vector<Resultado> v(5);
  for (size_t k = 0; k < v.size(); ++k) {
    v[k].nombre = "espera " + std::to_string(k);
    v[k].paso = k % 2;
    v[k].ventanas.push_back(Ventana{int64_t(k) * NS_POR_S, int64_t(k + 1) * NS_POR_S, v[k].paso});
  }
  std::string d = CARPETA_BENCH;
  std::string error;
  for (auto _ : estado) dibujo_escribir(d + "/l.svg", d + "/l.png", "bench", r, v, &error);
}

void BM_clase_40(benchmark::State& estado) {
  preparar();
  std::string dir = std::string(CARPETA_BENCH) + "/clase";
  fs::remove_all(dir);
  std::ofstream(std::string(CARPETA_BENCH) + "/uno.toml")
      << "[programa]\nduracion = 1\n[[espera]]\nnombre = 'apagado'\ntipo = 'apagado_final'\n";
  for (int32_t i = 0; i < 40; ++i) {
    std::string a = dir + "/alumno" + std::to_string(i);
    fs::create_directories(a);
    std::ofstream(a + "/run") << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(a + "/run",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
  int64_t j = estado.range(0);
  std::string orden = std::string("cd '") + CARPETA_BENCH +
                      "' && rm -rf outc && '" CORREGIR "' uno.toml --clase clase -o outc -j " +
                      std::to_string(j) + " >/dev/null 2>&1";
  double segundos = 0;
  for (auto _ : estado) {
    auto t0 = std::chrono::steady_clock::now();
    int st = std::system(orden.c_str());
    segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(st) || WEXITSTATUS(st) > 1) {
      estado.SkipWithError("corregir failed");
      break;
    }
  }
  double ideal = double((40 + j - 1) / j) * 1.0;
  estado.counters["ideal_s"] = ideal;
  estado.counters["veces_ideal"] = segundos / double(estado.iterations()) / ideal;
}

}  // namespace

BENCHMARK(BM_clase_40)->Arg(8)->Arg(32)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_corrida_entera)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_corrida_sin_aislar)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_tablero_nuevo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dibujo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
