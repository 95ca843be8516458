// SPDX-License-Identifier: MIT
#include "apoyo_bench_red.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

// Starts a board server as a child process, waits until clients can reach it, and later stops it.
// bench_servidor learns that the server is ready from the socket file or from its printed output,
// and fills the ServidorBench that bench_parar then uses to end the child.
extern char** environ;

// The setenv calls change this process's own environment, which the child inherits through
// environ.
bool bench_servidor(const std::string& carpeta, bool tls, ServidorBench& s) {
  setenv("IO_SIM_FILE", (carpeta + "/tablero").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (carpeta + "/config").c_str(), 1);
  std::vector<std::string> args = {HERRAMIENTA, "servir"};
  if (tls) {
    args.insert(args.end(), {"--network", "127.0.0.1:0", "--view", "127.0.0.1:0"});
  } else {
    args.insert(args.end(), {"--socket", carpeta + "/tablero.sock"});
    s.destino = "unix:" + carpeta + "/tablero.sock";
  }
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must not change before the spawn.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int tubo[2];
  if (pipe(tubo) != 0) return false;
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  posix_spawn_file_actions_addclose(&acciones, tubo[0]);
  if (posix_spawn(&s.pid, argv[0], &acciones, nullptr, argv.data(), environ) != 0) return false;
  close(tubo[1]);
  std::string lineas;
  auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool listo = false;
  while (!listo && std::chrono::steady_clock::now() < hasta) {
    pollfd p{tubo[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char b[1024];
      ssize_t n = read(tubo[0], b, sizeof b);
      if (n <= 0) break;
      lineas.append(b, static_cast<size_t>(n));
    }
    struct stat st;
    // A read may end in the middle of the line, so the TLS case also waits for its newline;
    // otherwise the port could be cut short.
    listo = tls ? lineas.find("serving the board at tls://") != std::string::npos &&
                      lineas.find('\n', lineas.find("serving the board at tls://")) !=
                          std::string::npos
                : stat((carpeta + "/tablero.sock").c_str(), &st) == 0;
  }
  close(tubo[0]);  // it writes little more; a closed pipe is fine to it (SIGPIPE ignored)
  if (!listo) return false;
  if (tls) {
    std::smatch m;
    // m[0] is the whole address, used as the destination; below, m[1] is just the captured port or
    // code.
    if (std::regex_search(lineas, m, std::regex("tls://127\\.0\\.0\\.1:(\\d+)"))) s.destino = m[0];
    if (std::regex_search(lineas, m, std::regex("https://127\\.0\\.0\\.1:(\\d+)/")))
      s.puerto_vista = std::stoi(m[1]);
    if (std::regex_search(lineas, m, std::regex("class code for this run: (\\S+)")))
      s.codigo = m[1];
    std::ifstream in(carpeta + "/config/ruzi/ficha_espectador");
    in >> s.ficha_mira;
    setenv("IO_BOARD_TOKEN", s.codigo.c_str(), 1);
  }
  return true;
}

void bench_parar(ServidorBench& s) {
  // The guard matters because kill with pid -1 would signal every process this user may signal,
  // and 0 the whole process group. Resetting pid to -1 makes a second call harmless.
  if (s.pid <= 0) return;
  kill(s.pid, SIGTERM);
  waitpid(s.pid, nullptr, 0);
  s.pid = -1;
}
