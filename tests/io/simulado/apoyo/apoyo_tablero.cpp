// SPDX-License-Identifier: MIT
#include "apoyo_tablero.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs child programs with an edited environment and gathers their output, renders the board's
// access trace as text, and hands out temporary folders. A launch returns the child's pid and the
// read end of a pipe; waiting on that pair drains the pipe, closes it and reaps the child, so it
// is done once per launch. The folder list is the shared state: creation adds to it and the final
// cleanup empties it.
extern char** environ;

namespace {
std::vector<std::string> carpetas;
}

std::vector<AccesoPuerto> traza_desde(uint32_t desde) {
  // Room for a full trace is made first, then the vector shrinks to the count that was copied in.
  std::vector<AccesoPuerto> v(TABLERO_TRAZA_CAPACIDAD);
  v.resize(tablero_traza(v.data(), TABLERO_TRAZA_CAPACIDAD, desde));
  return v;
}

std::string traza_texto(uint32_t desde) {
  std::string s;
  for (const AccesoPuerto& a : traza_desde(desde)) {
    if (!s.empty()) s += ' ';
    s += (a.escritura ? "W" : "R") + std::to_string(a.puerto) + ":" + std::to_string(a.valor);
  }
  return s;
}

void tablero_para_prueba() {
  tablero_modelo(false);
  tablero_rachas(false);
  tablero_reiniciar();
}

Proceso lanzar(const std::vector<std::string>& args, const std::vector<std::string>& entorno,
               bool con_errores) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool quitar = false;
    for (const std::string& x : entorno) {
      std::string nombre = x.substr(0, x.find('='));
      // The '=' is part of the comparison, so an entry for TMP removes "TMP=/x" but leaves
      // "TMPDIR=/x" alone.
      if (v.compare(0, nombre.size() + 1, nombre + "=") == 0) quitar = true;
    }
    if (!quitar) env.push_back(v);
  }
  for (const std::string& x : entorno)
    if (x.find('=') != std::string::npos) env.push_back(x);
  // These arrays borrow the strings' storage, so args and env must stay unchanged until the spawn
  // returns.
  std::vector<char*> a, e;
  for (const std::string& s : args) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  int tubo[2];
  // Close-on-exec keeps both pipe ends out of the child; the copies made by dup2 on 1 and 2 do not
  // inherit the flag.
  if (pipe2(tubo, O_CLOEXEC) != 0) return Proceso{-1, -1};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  if (con_errores) posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, a[0], &acciones, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&acciones);
  // The parent's write end must go, or the reader would never see end of file.
  close(tubo[1]);
  return Proceso{pid, tubo[0]};
}

Proceso lanzar_todo(const std::vector<std::string>& args, const std::vector<std::string>& entorno) {
  return lanzar(args, entorno, true);
}

Resultado correr_todo(const std::vector<std::string>& args,
                      const std::vector<std::string>& entorno) {
  return esperar(lanzar_todo(args, entorno));
}

// Output is drained before the wait, since a child blocked on a full pipe would never exit.
Resultado esperar(Proceso p) {
  Resultado r{-1, ""};
  char buf[4096];
  ssize_t n;
  while (p.salida >= 0 && (n = read(p.salida, buf, sizeof buf)) > 0)
    r.salida.append(buf, static_cast<size_t>(n));
  if (p.salida >= 0) close(p.salida);
  int st = 0;
  // A pid of -1 from a failed launch must not reach waitpid, where it means any child.
  if (p.pid > 0 && waitpid(p.pid, &st, 0) == p.pid) {
    if (WIFEXITED(st)) r.codigo = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.senal = WTERMSIG(st);
  }
  return r;
}

Resultado correr(const std::vector<std::string>& args, const std::vector<std::string>& entorno,
                 bool con_errores) {
  return esperar(lanzar(args, entorno, con_errores));
}

std::string contenido(const std::string& ruta) {
  std::string r;
  FILE* f = fopen(ruta.c_str(), "rb");
  if (!f) return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.append(buf, n);
  fclose(f);
  return r;
}

bool existe(const std::string& ruta) { return access(ruta.c_str(), F_OK) == 0; }

std::string carpeta_temporal() {
  const char* tmp = getenv("TMPDIR");
  std::string plantilla = std::string(tmp && *tmp ? tmp : "/tmp") + "/io-prueba-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
  std::vector<char> b(plantilla.begin(), plantilla.end());
  b.push_back('\0');
  if (!mkdtemp(b.data())) return std::string();
  carpetas.push_back(b.data());
  return b.data();
}

void borrar_carpetas_temporales() {
  for (const std::string& c : carpetas) {
    std::string orden = "rm -rf '" + c + "'";
    if (system(orden.c_str()) != 0) fprintf(stderr, "could not remove %s\n", c.c_str());
  }
  carpetas.clear();
}
