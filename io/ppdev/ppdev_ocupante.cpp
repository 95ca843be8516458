// SPDX-License-Identifier: MIT
// Reading the kernel's view of a parallel port that someone else holds.
#include "ppdev_ocupante.h"

#include "texto_io.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// snprintf into a path buffer; false when it did not fit (the path is then not used).
bool componer(char* destino, size_t tam, const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  int n = std::vsnprintf(destino, tam, formato, args);
  va_end(args);
  return n >= 0 && static_cast<size_t>(n) < tam;
}

// First line of a small file, without its newline; false when it cannot be read.
bool leer_linea(const char* ruta, char* destino, size_t tam) {
  FILE* f = std::fopen(ruta, "re");
  if (!f) return false;
  bool bien = std::fgets(destino, static_cast<int>(tam), f) != nullptr;
  std::fclose(f);
  if (!bien) return false;
  destino[std::strcspn(destino, "\n")] = '\0';
  return true;
}

bool es_carpeta(const char* ruta) {
  struct stat st;
  return ::stat(ruta, &st) == 0 && S_ISDIR(st.st_mode);
}

bool solo_digitos(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// The device's own path with links resolved (or as given when that fails).
void ruta_real(const char* dispositivo, char* destino, size_t tam) {
  char resuelta[PATH_MAX];
  const char* r = ::realpath(dispositivo, resuelta) ? resuelta : dispositivo;
  std::snprintf(destino, tam, "%s", r);
}

// Another process that has `ruta` open: its pid and name; false when none is seen
// (processes of other users cannot be looked into without privileges).
bool proceso_con(const char* raiz_proc, const char* ruta, long* pid, char* nombre, size_t tam) {
  DIR* procs = ::opendir(raiz_proc);
  if (!procs) return false;
  bool hallado = false;
  long propio = static_cast<long>(::getpid());
  while (!hallado) {
    dirent* p = ::readdir(procs);
    if (!p) break;
    if (!solo_digitos(p->d_name) || std::atol(p->d_name) == propio) continue;
    char carpeta_fd[PATH_MAX];
    if (!componer(carpeta_fd, sizeof carpeta_fd, "%s/%s/fd", raiz_proc, p->d_name)) continue;
    DIR* fds = ::opendir(carpeta_fd);
    if (!fds) continue;
    while (dirent* f = ::readdir(fds)) {
      if (!solo_digitos(f->d_name)) continue;
      char enlace[PATH_MAX], destino_enlace[PATH_MAX];
      if (!componer(enlace, sizeof enlace, "%s/%s", carpeta_fd, f->d_name)) continue;
      ssize_t n = ::readlink(enlace, destino_enlace, sizeof destino_enlace - 1);
      if (n <= 0) continue;
      destino_enlace[n] = '\0';
      if (std::strcmp(destino_enlace, ruta) == 0) {
        hallado = true;
        *pid = std::atol(p->d_name);
        char ruta_nombre[PATH_MAX];
        if (!componer(ruta_nombre, sizeof ruta_nombre, "%s/%s/comm", raiz_proc, p->d_name) ||
            !leer_linea(ruta_nombre, nombre, tam))
          std::snprintf(nombre, tam, "?");
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(procs);
  return hallado;
}

// The phrase for one kernel device name on the port.
void describir(const char* raiz_proc, const char* dispositivo, const char* quien, char* destino,
               size_t tam) {
  if (std::strncmp(quien, "lp", 2) == 0 && solo_digitos(quien + 2)) {
    std::snprintf(destino, tam, _("%s, the printer driver lp (free the port with: sudo rmmod lp)"),
                  quien);
  } else if (std::strncmp(quien, "ppdev", 5) == 0) {
    char ruta[PATH_MAX], nombre[64];
    long pid = 0;
    ruta_real(dispositivo, ruta, sizeof ruta);
    if (proceso_con(raiz_proc, ruta, &pid, nombre, sizeof nombre))
      std::snprintf(destino, tam, _("%s, another program: pid %ld (%s)"), quien, pid, nombre);
    else
      std::snprintf(destino, tam, _("%s, another program that has the device open"), quien);
  } else {
    std::snprintf(destino, tam, _("%s, another kernel driver"), quien);
  }
}

}  // namespace

bool ppdev_nombre_puerto(const char* dispositivo, char* destino, size_t tam) {
  char ruta[PATH_MAX];
  ruta_real(dispositivo, ruta, sizeof ruta);
  const char* base = std::strrchr(ruta, '/');
  base = base ? base + 1 : ruta;
  if (std::strncmp(base, "parport", 7) != 0 || !solo_digitos(base + 7)) {
    if (tam) destino[0] = '\0';
    return false;
  }
  std::snprintf(destino, tam, "%s", base);
  return true;
}

int32_t ppdev_ocupante(const char* raiz_proc, const char* dispositivo, char* destino, size_t tam) {
  if (tam) destino[0] = '\0';
  char puerto[32];
  if (!ppdev_nombre_puerto(dispositivo, puerto, sizeof puerto)) return OCUPANTE_DESCONOCIDO;

  char carpeta[PATH_MAX];
  if (!componer(carpeta, sizeof carpeta, "%s/sys/dev/parport", raiz_proc) || !es_carpeta(carpeta))
    return OCUPANTE_DESCONOCIDO;
  if (!componer(carpeta, sizeof carpeta, "%s/sys/dev/parport/%s", raiz_proc, puerto))
    return OCUPANTE_DESCONOCIDO;
  if (!es_carpeta(carpeta)) return OCUPANTE_SIN_PUERTO;

  // The device that holds the port now, else the one registered on it.
  char quien[64] = "";
  char ruta[PATH_MAX];
  if (!componer(ruta, sizeof ruta, "%s/devices/active", carpeta) ||
      !leer_linea(ruta, quien, sizeof quien) || std::strcmp(quien, "none") == 0) {
    quien[0] = '\0';
    DIR* d = componer(ruta, sizeof ruta, "%s/devices", carpeta) ? ::opendir(ruta) : nullptr;
    if (d) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' || std::strcmp(e->d_name, "active") == 0) continue;
        componer(quien, sizeof quien, "%s", e->d_name);
        break;
      }
      ::closedir(d);
    }
  }
  if (!quien[0]) return OCUPANTE_DESCONOCIDO;
  describir(raiz_proc, dispositivo, quien, destino, tam);
  return OCUPANTE_CONOCIDO;
}
