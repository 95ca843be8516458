// SPDX-License-Identifier: MIT
// corregir: checks a student's program against a scenario on a private simulated board,
// or a whole class's folder of submissions, and writes verdicts, JUnit files, timelines
// and a class table.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "maquina.h"
#include "clase.h"
#include "convencion.h"
#include "corrida.h"
#include "entrega.h"
#include "informe.h"
#include "escenario.h"
#include "proceso.h"
#include "pulsar.h"
#include "traduccion.h"

namespace fs = std::filesystem;

namespace {

const char* const MARCA = ".corregir";
volatile sig_atomic_t interrumpido = 0;
pid_t trabajador = -1;

void al_interrumpir(int) {
  interrumpido = 1;
  clase_cancelar();
  if (trabajador > 0) kill(trabajador, SIGTERM);
}

// The output folder is ours when we made it (it holds our mark) or when it is new or empty;
// a folder of the user's with other files in it is never written into.
bool preparar_salida(const std::string& salida) {
  std::error_code ec;
  if (fs::exists(salida, ec)) {
    if (!fs::is_directory(salida, ec)) {
      std::fprintf(stderr, "corregir: %s: %s\n", salida.c_str(), _("exists and is not a folder"));
      return false;
    }
    bool vacia = fs::directory_iterator(salida, ec) == fs::directory_iterator();
    if (!vacia && !fs::exists(fs::path(salida) / MARCA, ec)) {
      std::fprintf(stderr, "corregir: %s: %s\n", salida.c_str(),
                   _("is not an output folder of corregir (no .corregir mark) and is not empty; "
                     "choose another with -o"));
      return false;
    }
  } else {
    fs::create_directories(salida, ec);
    if (ec) {
      std::fprintf(stderr, "corregir: %s: %s\n", salida.c_str(), ec.message().c_str());
      return false;
    }
  }
  std::ofstream m(fs::path(salida) / MARCA);
  m << "corregir output folder: its sub-folders are replaced on each run\n";
  return bool(m);
}

}  // namespace

int main(int argc, char** argv) {
  traduccion_iniciar(argv[0]);
  CLI::App app(
      _("Checks programs against a board scenario on a private simulated board, with a timeline "
        "picture per run."));
  cli_preparar(app, "corregir");
  cli_uso(app,
          "corregir [OPTIONS] SCENARIO.toml -- PROGRAM [ARGS...]\n"
          "corregir [OPTIONS] SCENARIO.toml --clase DIR\ncorregir --comprobar SCENARIO.toml");
  std::string archivo, clase, salida = "corregir-salida";
  std::vector<std::string> comando;
  // Runs mostly wait for their scenario's time, so more of them than cores fit; a class
  // of busy pollers is better run with -j at the number of cores.
  int32_t nucleos = int32_t(std::max(1u, std::thread::hardware_concurrency()));
  int32_t trabajos = std::min(32, std::max(8, 2 * nucleos));
  bool sin_aislar = false, solo_comprobar = false;
  app.add_option("escenario", archivo, _("The scenario file (TOML)"))
      ->required()
      ->type_name("SCENARIO.toml");
  app.add_option("programa", comando, _("After --: the program to check and its arguments"))
      ->type_name("PROGRAM");
  app.add_option("--clase", clase,
                 _("A folder with one sub-folder per student: run each submission"))
      ->type_name("DIR");
  app.add_option("-o,--salida", salida,
                 _("Output folder (made, or one of ours; default corregir-salida)"))
      ->type_name("DIR");
  app.add_option("-j,--trabajos", trabajos,
                 _("Submissions run at once in class mode (default: twice the cores, 8 to 32)"))
      ->check(cli_numero(1, 256))
      ->type_name("N");
  app.add_flag("--sin-aislar", sin_aislar, _("Do not use bubblewrap even where it works"));
  app.add_flag("--comprobar", solo_comprobar, _("Only check the scenario file"));
  int r = cli_analizar(app, argc, argv);
  if (r >= 0) return r;

  Escenario e;
  std::vector<std::string> errores;
  if (!escenario_leer(archivo, &e, &errores)) {
    for (const std::string& m : errores) std::fprintf(stderr, "%s\n", m.c_str());
    std::fprintf(stderr, "corregir: %s\n", _("the scenario has errors: nothing was run"));
    return CLI_USO;
  }
  for (const Evento& ev : e.eventos)
    if (ev.accion == Accion::pulsar && !pulsar_conocido(ev.texto)) {
      std::fprintf(stderr, "%s:%d: evento.pulsar: %s \"%s\"\n", archivo.c_str(), ev.linea,
                   _("expected a known button as WINDOW/CAPTION, such as \"Ruzi/Manual\"; not"),
                   ev.texto.c_str());
      return CLI_USO;
    }
  if (!clase.empty() && !comando.empty()) {
    std::fprintf(stderr, "corregir: %s\n",
                 _("give either --clase DIR or a program after --, not both"));
    return CLI_USO;
  }
  // A scenario checked on its own needs no program: that comes with each run.
  if (solo_comprobar) {
    std::printf("%s: %s\n", archivo.c_str(), _("the scenario is correct"));
    return 0;
  }
  if (clase.empty() && comando.empty() && e.comando.empty()) {
    std::fprintf(
        stderr, "%s:1: programa.comando: %s\n", archivo.c_str(),
        _("missing: no program to run (give one after --, or programa.comando, or --clase DIR)"));
    return CLI_USO;
  }
  if (!clase.empty() && !fs::is_directory(clase)) {
    std::fprintf(stderr, "corregir: --clase %s: %s\n", clase.c_str(), _("no such folder"));
    return CLI_USO;
  }
  if (!preparar_salida(salida)) return 3;
  e.huella = informe_huella(archivo);

  Opciones o;
  o.aislar = !sin_aislar;
  // Tried once here, before the workers are forked. Untrusted code never runs unconfined
  // unless the teacher says so.
  std::string motivo;
  if (o.aislar && !maquina_aisla(&motivo, !clase.empty())) {
    std::fprintf(stderr, "corregir: %s: %s\n%s\n", _("cannot isolate the programs on this machine"),
                 motivo.c_str(),
                 _("nothing was run; give --sin-aislar to run them without a sandbox (only code "
                   "you trust)"));
    return CLI_USO;
  }
  std::string cgroup = maquina_cgroup();
  if (!cgroup.empty())
    std::fprintf(stderr, "corregir: %s %s %s\n", _("a delegated cgroup"), cgroup.c_str(),
                 _("is there but not used: the limits are resource limits"));
  struct sigaction sa {};
  sa.sa_handler = al_interrumpir;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  proceso_hacerse_recolector();
  if (!clase.empty()) return clase_hacer(e, clase, salida, trabajos, o);

  Entrega entrega = entrega_de_comando(comando.empty() ? e.comando : comando);
  trabajador = corrida_en_trabajador(e, entrega, salida, o);
  if (trabajador < 0) {
    std::fprintf(stderr, "corregir: %s\n", _("cannot start a worker process"));
    return 3;
  }
  // The worker bounds itself; this bound is for a worker that could not (its scenario, a
  // compile and the stops, with room to spare).
  int st = 0;
  int64_t limite_ms = e.duracion_ns / 1000000 + 120000;
  // Looked at often in its first second: a short run's end is not kept waiting.
  for (int64_t ms = 0;;) {
    pid_t p = waitpid(trabajador, &st, WNOHANG);
    if (p == trabajador || (p < 0 && errno != EINTR)) break;
    if (ms > limite_ms) {
      kill(trabajador, SIGKILL);
      std::fprintf(stderr, "corregir: %s\n", _("the worker did not finish in time, stopped"));
    }
    int32_t paso = ms < 1000 ? 1 : 20;
    std::this_thread::sleep_for(std::chrono::milliseconds(paso));
    ms += paso;
  }
  proceso_barrer_descendientes();
  std::printf("%s %s/%s/\n", _("results:"), salida.c_str(), entrega.nombre.c_str());
  if (interrumpido) return 130;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 3;
}
