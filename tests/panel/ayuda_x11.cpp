// SPDX-License-Identifier: MIT
#include "ayuda_x11.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Starts and reaps child processes, and works X windows by running shell commands and parsing what
// they print. A window id found by buscar_ventana travels as text into the calls that click, read
// the title or capture; a capture becomes plain RGB bytes that pixel and parecido examine. Waits
// measure against the steady clock, so setting the system time does not stretch or cut them.
int64_t ahora_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void dormir_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int lanzar(const std::vector<std::string>& argv, const char* dir) {
  // The pointers refer to the strings in argv, and execv needs the closing null.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit keeps the child from flushing stdio buffers copied from the parent or running its exit
    // handlers. The parent sees 126 for a bad folder and 127 for a failed exec as ordinary exit
    // codes.
    if (dir && chdir(dir) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

bool esperar_fin(int pid, int ms, int* codigo) {
  const int64_t fin = ahora_ms() + ms;
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      // A child killed by SIGKILL (9) gives 137.
      if (codigo) *codigo = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return true;
    }
    // A negative result, as for a child already reaped, ends the wait at once and leaves codigo
    // untouched.
    if (r < 0 || ahora_ms() >= fin) return false;
    dormir_ms(10);
  }
}

void terminar(int pid) {
  // To kill, 0 and negative numbers mean process groups or, for -1, every process it may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!esperar_fin(pid, 2000, nullptr)) {
    kill(pid, SIGKILL);
    esperar_fin(pid, 2000, nullptr);
  }
}

// Asking also reaps a child that has ended, so esperar_fin can no longer get its exit code
// afterwards.
bool sigue_vivo(int pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

std::string salida_de(const std::string& orden) {
  std::string texto;
  FILE* f = popen(orden.c_str(), "r");
  if (!f) return texto;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) texto.append(buf, n);
  pclose(f);
  return texto;
}

static std::string primera_linea(const std::string& s) {
  const size_t fin = s.find('\n');
  return fin == std::string::npos ? s : s.substr(0, fin);
}

std::string buscar_ventana(const std::string& nombre, int ms) {
  const int64_t fin = ahora_ms() + ms;
  for (;;) {
    const std::string id = primera_linea(salida_de("xdotool search --onlyvisible --name '" +
                                                   nombre + "' 2>/dev/null"));
    // The deadline is tested after the search, so ms = 0 still looks once.
    if (!id.empty() || ahora_ms() >= fin) return id;
    dormir_ms(50);
  }
}

std::string nombre_de_ventana(const std::string& ventana) {
  return primera_linea(salida_de("xdotool getwindowname " + ventana + " 2>/dev/null"));
}

void clic(const std::string& ventana, int x, int y, int boton) {
  salida_de("xdotool mousemove --window " + ventana + " " + std::to_string(x) + " " +
            std::to_string(y) + " sleep 0.05 click " + std::to_string(boton) + " 2>/dev/null");
}

bool capturar(const std::string& ventana, Captura* c) {
  // A binary PPM: "P6", width, height, 255, then the pixels.
  const std::string ppm = salida_de("import -window " + ventana + " -depth 8 ppm:- 2>/dev/null");
  int w = 0, h = 0, max = 0, n = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &n) != 3 || w <= 0 || h <= 0 ||
      max != 255)
    return false;
  // For "P6 2 1 255" and a newline, n is 10 and the pixels start at byte 11; two pixels then need
  // 17 bytes in all. Shorter output is refused before c is changed.
  const size_t inicio = size_t(n) + 1;  // one whitespace after the maximum
  if (ppm.size() < inicio + size_t(w) * size_t(h) * 3) return false;
  c->ancho = w;
  c->alto = h;
  c->rgb.assign(ppm.begin() + long(inicio), ppm.begin() + long(inicio + size_t(w) * size_t(h) * 3));
  return true;
}

int32_t pixel(const Captura& c, int x, int y) {
  if (x < 0 || y < 0 || x >= c.ancho || y >= c.alto) return -1;
  const size_t i = (size_t(y) * size_t(c.ancho) + size_t(x)) * 3;
  return int32_t(c.rgb[i]) << 16 | int32_t(c.rgb[i + 1]) << 8 | int32_t(c.rgb[i + 2]);
}

bool parecido(int32_t color, int32_t esperado, int tolerancia) {
  // Rejects the -1 that pixel returns outside the picture; its bits would otherwise compare as
  // white.
  if (color < 0) return false;
  for (int d = 0; d < 24; d += 8) {
    const int a = (color >> d) & 0xFF, b = (esperado >> d) & 0xFF;
    if (std::abs(a - b) > tolerancia) return false;
  }
  return true;
}
