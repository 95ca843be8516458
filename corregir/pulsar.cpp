// SPDX-License-Identifier: MIT
#include "pulsar.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "traduccion.h"

namespace {

// Clicks a button on the X display by turning a "WINDOW/CAPTION" text into a fixed offset inside a
// window and driving xdotool as a child process. The static table is searched first, so an unknown
// name fails before any process starts. A click then takes two kinds of run: searches repeated
// until one prints a window id, and one that moves the pointer there and clicks.
struct Boton {
  const char* ventana;
  const char* titulo;
  int x, y;  // the button's top-left corner in the window's client area; 150 x 40
};

// Ruzi's layouts. Both control windows carry the same nine commands and "Volver".
const Boton BOTONES[] = {
    {"Ruzi", "Manual", 10, 30},       {"Ruzi", "Automatico", 200, 30},
    {"Ruzi", "Salir", 100, 100},      {"*", "Girar Izquierda", 10, 20},
    {"*", "Parar Giro", 200, 20},     {"*", "Girar Derecha", 390, 20},
    {"*", "Soltar Cuerda", 10, 70},   {"*", "Parar Cuerda", 200, 70},
    {"*", "Recoger Cuerda", 390, 70}, {"*", "Rail Atras", 10, 120},
    {"*", "Parar Rail", 200, 120},    {"*", "Rail Adelante", 390, 120},
    {"*", "Volver", 200, 170},
};

// Splits at the first '/'; without one it returns null and leaves `ventana` untouched. The result
// points into the static table, so the caller must not free it.
const Boton* buscar(const std::string& texto, std::string* ventana) {
  size_t barra = texto.find('/');
  if (barra == std::string::npos) return nullptr;
  *ventana = texto.substr(0, barra);
  std::string titulo = texto.substr(barra + 1);
  for (const Boton& b : BOTONES) {
    // "*" stands for the two control windows only: "Manual/Volver" matches, "Ruzi/Volver" does
    // not.
    bool misma = std::strcmp(b.ventana, "*") == 0
                     ? (*ventana == "Manual" || *ventana == "Automatico")
                     : *ventana == b.ventana;
    if (misma && titulo == b.titulo) return &b;
  }
  return nullptr;
}

// Runs xdotool with `args`, its standard output in `salida`; bounded to 5 s.
bool xdotool(const std::vector<std::string>& args, std::string* salida) {
  // Everything is made before the fork: another thread of ours may hold the allocator.
  std::vector<std::string> copia = args;
  std::vector<char*> argv;
  static char nombre[] = "xdotool";
  argv.push_back(nombre);
  for (std::string& a : copia) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int tubo[2];
  if (pipe(tubo) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(tubo[1], 1);
    close(tubo[0]);
    close(tubo[1]);
    execvp("xdotool", argv.data());
    // Reached only when execvp fails; the non-zero status makes the parent return false.
    _exit(127);
  }
  // The parent's copy of the writing end must go before the read loop: while it is open, read
  // never reports end of file.
  close(tubo[1]);
  if (pid < 0) {
    close(tubo[0]);
    return false;
  }
  char buf[256];
  ssize_t n;
  while ((n = read(tubo[0], buf, sizeof buf)) > 0) salida->append(buf, size_t(n));
  close(tubo[0]);
  int st = 0;
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return false;
}

}  // namespace

bool pulsar_conocido(const std::string& texto) {
  std::string v;
  return buscar(texto, &v) != nullptr;
}

bool pulsar_boton(const std::string& texto, std::string* error) {
  std::string ventana;
  const Boton* b = buscar(texto, &ventana);
  if (!b) {
    *error = _("no such button");
    return false;
  }
  // The window may still be opening: look for it for up to two seconds.
  std::string id;
  for (int i = 0; i < 20 && id.empty(); ++i) {
    std::string salida;
    if (xdotool({"search", "--onlyvisible", "--name", "^" + ventana + "$"}, &salida)) {
      size_t fin = salida.find('\n');
      // With several matching windows the first id printed is used; without a newline, npos takes
      // the whole output.
      id = salida.substr(0, fin);
    }
    if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (id.empty()) {
    *error = std::string(_("no visible window titled ")) + "\"" + ventana + "\"";
    return false;
  }
  std::string nada;
  // Half of 150 x 40 is added to aim at the button's centre: "Ruzi/Manual", at 10,30, is clicked
  // at 85,50.
  if (!xdotool({"mousemove", "--window", id, std::to_string(b->x + 75), std::to_string(b->y + 20),
                "click", "1"},
               &nada)) {
    *error = _("xdotool could not click");
    return false;
  }
  return true;
}
