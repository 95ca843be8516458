// SPDX-License-Identifier: MIT
// The UUCP lock file of a serial device. It is made whole under a name of our own and then
// linked to LCK..NAME, so another program never reads half of it and two programs never
// both think they made it. Our own programs exclude each other by the device's flock and
// TIOCEXCL as well; the file is for the programs that know only this.
#include "cerrojo_serie.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A lock whose pid cannot be read may be one being written by a program that does not
// link it whole: younger than this, it is taken as held.
constexpr int64_t ESCRIBIENDOSE_S = 2;
constexpr int32_t INTENTOS = 4;

// The folder: IO_LOCK_DIR when set (where a system keeps its locks elsewhere, and the
// tests), else the first of the FHS's that exists. False when there is none.
bool carpeta(char* c, size_t tam) {
  const char* dada = std::getenv("IO_LOCK_DIR");
  if (dada && dada[0]) {
    std::snprintf(c, tam, "%s", dada);
    return std::strlen(dada) < tam;
  }
  for (const char* d : {"/run/lock", "/var/lock"}) {
    struct stat st;
    if (::stat(d, &st) == 0 && S_ISDIR(st.st_mode)) {
      std::snprintf(c, tam, "%s", d);
      return true;
    }
  }
  return false;
}

// LCK..NAME for the device at ruta, NAME the last part of its real path.
bool nombre_cerrojo(const char* ruta, char* archivo, size_t tam) {
  char c[PATH_MAX], real[PATH_MAX];
  if (!carpeta(c, sizeof c)) return false;
  const char* dispositivo = ::realpath(ruta, real) ? real : ruta;
  const char* barra = std::strrchr(dispositivo, '/');
  const char* nombre = barra ? barra + 1 : dispositivo;
  if (!nombre[0]) return false;
  int n = std::snprintf(archivo, tam, "%s/LCK..%s", c, nombre);
  return n > 0 && static_cast<size_t>(n) < tam;
}

// The pid in a lock file: > 0 the pid, 0 there is a file but no pid in it, -1 no file, -2
// the folder cannot be looked into (a lock group we are not in).
// *inodo: the file's, to tell later whether it is still the same one.
int32_t leer_pid(const char* archivo, ino_t* inodo, int64_t* edad_s) {
  struct stat st;
  if (inodo) *inodo = 0;
  if (edad_s) *edad_s = 0;
  if (::lstat(archivo, &st) != 0) return errno == ENOENT ? -1 : -2;
  if (inodo) *inodo = st.st_ino;
  if (edad_s) *edad_s = static_cast<int64_t>(::time(nullptr)) - st.st_mtime;
  int fd = S_ISREG(st.st_mode) ? ::open(archivo, O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
  if (fd < 0) return 0;
  char buf[32];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* p = buf;
  while (*p == ' ') ++p;
  char* fin = nullptr;
  long pid = std::strtol(p, &fin, 10);
  if (fin == p || (*fin && *fin != '\n') || pid <= 0 || pid > INT32_MAX) return 0;
  return static_cast<int32_t>(pid);
}

// Alive to a signal-0 probe: it exists (EPERM: another user's).
bool vive(int32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Removes a stale lock, unless it was replaced since it was read.
bool quitar_si_es(const char* archivo, ino_t inodo) {
  struct stat st;
  if (::lstat(archivo, &st) != 0) return errno == ENOENT;
  if (st.st_ino != inodo) return true;  // another's now: looked at again
  return ::unlink(archivo) == 0 || errno == ENOENT;
}

// Makes the lock: 1 made, 0 another program made it first, -1 the folder cannot be written.
int32_t crear(const char* archivo) {
  char temporal[PATH_MAX];
  const char* barra = std::strrchr(archivo, '/');
  int n = std::snprintf(temporal, sizeof temporal, "%.*s/LTMP.%d",
                        static_cast<int>(barra - archivo), archivo, static_cast<int>(::getpid()));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof temporal) return -1;
  ::unlink(temporal);  // one a killed process of our pid left
  int fd = ::open(temporal, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  char texto[16];
  int largo = std::snprintf(texto, sizeof texto, "%10d\n", static_cast<int>(::getpid()));
  bool escrito = ::write(fd, texto, static_cast<size_t>(largo)) == largo;
  ::fchmod(fd, 0644);  // readable by every user's serial program, whatever the umask
  escrito = ::close(fd) == 0 && escrito;
  int r = escrito ? ::link(temporal, archivo) : -1;
  int e = errno;
  ::unlink(temporal);
  if (r == 0) return 1;
  return escrito && e == EEXIST ? 0 : -1;
}

}  // namespace

ResultadoCerrojo cerrojo_serie_tomar(const char* ruta, char* archivo, size_t tam, int32_t* dueno) {
  *dueno = 0;
  if (!nombre_cerrojo(ruta, archivo, tam)) {
    archivo[0] = '\0';
    return CERROJO_SIN;
  }
  for (int32_t intento = 0; intento < INTENTOS; ++intento) {
    ino_t inodo = 0;
    int64_t edad = 0;
    int32_t pid = leer_pid(archivo, &inodo, &edad);
    if (pid == -2) break;
    if (pid == -1) {
      int32_t c = crear(archivo);
      if (c == 1) return CERROJO_TOMADO;
      if (c < 0) break;
      continue;  // another program's now: read it
    }
    // Ours by its pid yet not held: a process of ours before, whose pid came back.
    bool rancio = pid > 0 ? pid == ::getpid() || !vive(pid) : edad >= ESCRIBIENDOSE_S;
    if (!rancio) {
      *dueno = pid;
      archivo[0] = '\0';
      return CERROJO_AJENO;
    }
    if (!quitar_si_es(archivo, inodo)) break;  // stale, but not ours to remove
  }
  archivo[0] = '\0';
  return CERROJO_SIN;
}

int32_t cerrojo_serie_dueno(const char* ruta) {
  char archivo[PATH_MAX];
  if (!nombre_cerrojo(ruta, archivo, sizeof archivo)) return 0;
  int32_t pid = leer_pid(archivo, nullptr, nullptr);
  return pid > 0 && pid != ::getpid() && vive(pid) ? pid : 0;
}

void cerrojo_serie_soltar(const char* archivo) {
  if (!archivo[0]) return;
  ino_t inodo = 0;
  if (leer_pid(archivo, &inodo, nullptr) == ::getpid()) quitar_si_es(archivo, inodo);
}
