// SPDX-License-Identifier: MIT
#include "socket_servidor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memoria_compartida.h"
#include "traduccion.h"

namespace {

const char MAGIA_CERROJO[] = "tablero servir\n";

void decir(char* error, size_t tam, const char* formato, const char* ruta, const char* extra = "") {
  snprintf(error, tam, formato, ruta, extra);
}

// A folder of this user, 0700 (made when missing).
bool carpeta_propia(const char* carpeta) {
  if (mkdir(carpeta, 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(carpeta, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0) chmod(carpeta, 0700);
  return true;
}

// The folder that holds ruta: others must not be able to replace what is in it.
bool carpeta_segura(const char* ruta, char* error, size_t tam) {
  char carpeta[sizeof(SocketServidor::ruta)];
  snprintf(carpeta, sizeof carpeta, "%s", ruta);
  char* barra = strrchr(carpeta, '/');
  if (!barra)
    snprintf(carpeta, sizeof carpeta, ".");
  else if (barra == carpeta)
    barra[1] = 0;
  else
    *barra = 0;
  struct stat st;
  if (stat(carpeta, &st) != 0) {
    decir(error, tam, _("cannot serve on %s: %s"), ruta, strerror(errno));
    return false;
  }
  bool otros_escriben = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!S_ISDIR(st.st_mode) || (otros_escriben && !(st.st_mode & S_ISVTX)) ||
      (st.st_uid != geteuid() && st.st_uid != 0)) {
    decir(
        error, tam,
        _("cannot serve on %s: its folder %s is not this user's (others could replace the socket)"),
        ruta, carpeta);
    return false;
  }
  return true;
}

// What the lock file says: its pid and the socket it made (0 when it says nothing).
// False when it is not a lock file of ours.
bool leer_cerrojo(int fd, int64_t* pid, uint64_t* dev, uint64_t* ino) {
  char texto[256];
  ssize_t n = pread(fd, texto, sizeof texto - 1, 0);
  if (n < 0) return false;
  texto[n] = 0;
  *pid = 0;
  *dev = *ino = 0;
  if (n == 0) return true;  // made by us just now, or by a server that died before writing it
  if (strncmp(texto, MAGIA_CERROJO, sizeof MAGIA_CERROJO - 1) != 0) return false;
  sscanf(texto + sizeof MAGIA_CERROJO - 1, "pid %" SCNd64 "\nsocket %" SCNu64 " %" SCNu64, pid, dev,
         ino);
  return true;
}

// Whether anything accepts a connection at ruta.
bool algo_contesta(const char* ruta) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct sockaddr_un dir {};
  dir.sun_family = AF_UNIX;
  snprintf(dir.sun_path, sizeof dir.sun_path, "%s", ruta);
  bool si = connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
  close(fd);
  return si;
}

}  // namespace

bool socket_servidor_ruta_defecto(char* ruta, size_t tam, char* error, size_t tam_error) {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && xdg[0] == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == geteuid()) {
    char carpeta[4096];
    int n = snprintf(carpeta, sizeof carpeta, "%s/ruzi", xdg);
    if (n > 0 && static_cast<size_t>(n) < sizeof carpeta && carpeta_propia(carpeta)) {
      n = snprintf(ruta, tam, "%s/tablero.sock", carpeta);
      if (n > 0 && static_cast<size_t>(n) < tam) return true;
    }
  }
  // The simulated board's private folder, which memoria_ruta_defecto makes and checks.
  char tablero[4096];
  if (!memoria_ruta_defecto(tablero, sizeof tablero, error, tam_error)) return false;
  char* barra = strrchr(tablero, '/');
  if (barra) *barra = 0;
  int n = snprintf(ruta, tam, "%s/tablero.sock", tablero);
  if (n <= 0 || static_cast<size_t>(n) >= tam) {
    snprintf(error, tam_error, "%s", _("the default socket path is too long"));
    return false;
  }
  return true;
}

int32_t socket_servidor_abrir(SocketServidor* s, const char* ruta, int64_t* otro_pid, char* error,
                              size_t tam_error) {
  s->fd = s->cerrojo_fd = -1;
  *otro_pid = 0;
  error[0] = 0;
  if (strlen(ruta) >= sizeof s->ruta || strlen(ruta) + 6 > sizeof s->ruta_cerrojo) {
    snprintf(error, tam_error, _("%s is longer than a socket's path may be (%d bytes)"), ruta,
             static_cast<int>(sizeof s->ruta - 1));
    return SOCKET_FALLO;
  }
  snprintf(s->ruta, sizeof s->ruta, "%s", ruta);
  snprintf(s->ruta_cerrojo, sizeof s->ruta_cerrojo, "%s.lock", ruta);
  if (!carpeta_segura(ruta, error, tam_error)) return SOCKET_AJENO;

  // The lock: made new (ours), or an existing lock file of ours; held while serving.
  bool cerrojo_nuevo = false;
  int c = -1;
  for (int intento = 0; intento < 5 && c < 0; ++intento) {
    c = open(s->ruta_cerrojo, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    cerrojo_nuevo = c >= 0;
    if (c < 0 && errno == EEXIST)
      c = open(s->ruta_cerrojo, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (c < 0) {
      if (errno == ENOENT) continue;  // it went away in between: again
      if (errno == ELOOP) {
        decir(error, tam_error,
              _("%s exists and is not a lock file of this board server: left as it is"),
              s->ruta_cerrojo);
        return SOCKET_AJENO;
      }
      decir(error, tam_error, _("cannot serve on %s: %s"), ruta, strerror(errno));
      return SOCKET_FALLO;
    }
    struct stat st;
    if (fstat(c, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      close(c);
      decir(error, tam_error,
            _("%s exists and is not a lock file of this board server: left as it is"),
            s->ruta_cerrojo);
      return SOCKET_AJENO;
    }
    int64_t pid;
    uint64_t dev, ino;
    if (!leer_cerrojo(c, &pid, &dev, &ino)) {
      close(c);
      decir(error, tam_error,
            _("%s exists and is not a lock file of this board server: left as it is"),
            s->ruta_cerrojo);
      return SOCKET_AJENO;
    }
    if (flock(c, LOCK_EX | LOCK_NB) != 0) {
      close(c);
      *otro_pid = pid;
      decir(error, tam_error, _("a board server already serves on %s"), ruta);
      return SOCKET_EN_USO;
    }
    // A server that ended removed the file between our open and our lock: the lock
    // held is on a file no longer there; take the one at the path.
    struct stat ahora;
    if (lstat(s->ruta_cerrojo, &ahora) != 0 || ahora.st_ino != st.st_ino ||
        ahora.st_dev != st.st_dev) {
      close(c);
      c = -1;
    }
  }
  if (c < 0) {
    decir(error, tam_error, _("cannot serve on %s: %s"), ruta, _("its lock file keeps changing"));
    return SOCKET_FALLO;
  }
  auto dejar = [&](int32_t codigo) {
    if (cerrojo_nuevo) unlink(s->ruta_cerrojo);  // nothing of ours is left behind a refusal
    close(c);
    return codigo;
  };

  // What is at the path now.
  struct stat st;
  if (lstat(ruta, &st) == 0) {
    int64_t pid;
    uint64_t dev, ino;
    leer_cerrojo(c, &pid, &dev, &ino);
    bool nuestro = S_ISSOCK(st.st_mode) && st.st_uid == geteuid() && ino != 0 &&
                   static_cast<uint64_t>(st.st_dev) == dev &&
                   static_cast<uint64_t>(st.st_ino) == ino;
    if (!nuestro) {
      decir(error, tam_error,
            _("%s exists and is not a socket of this board server: left as it is"), ruta);
      return dejar(SOCKET_AJENO);
    }
    if (algo_contesta(ruta)) {
      decir(error, tam_error, _("something already answers at %s: left as it is"), ruta);
      return dejar(SOCKET_EN_USO);
    }
    unlink(ruta);  // the socket of a server of ours that died (kill -9, a crash)
  } else if (errno != ENOENT) {
    decir(error, tam_error, _("cannot serve on %s: %s"), ruta, strerror(errno));
    return dejar(SOCKET_FALLO);
  }

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    decir(error, tam_error, _("cannot serve on %s: %s"), ruta, strerror(errno));
    return dejar(SOCKET_FALLO);
  }
  struct sockaddr_un dir {};
  dir.sun_family = AF_UNIX;
  snprintf(dir.sun_path, sizeof dir.sun_path, "%s", ruta);
  mode_t antes = umask(0177);  // the socket is born 0600: no moment with a wider mode
  int r = bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir);
  int e = errno;
  umask(antes);
  if (r != 0) {
    close(fd);
    // EADDRINUSE: something appeared at the path since we looked; it is left alone.
    decir(error, tam_error,
          e == EADDRINUSE ? _("%s exists and is not a socket of this board server: left as it is")
                          : _("cannot serve on %s: %s"),
          ruta, strerror(e));
    return dejar(e == EADDRINUSE ? SOCKET_AJENO : SOCKET_FALLO);
  }
  if (lstat(ruta, &st) != 0 || listen(fd, SOMAXCONN) != 0) {
    e = errno;
    unlink(ruta);
    close(fd);
    decir(error, tam_error, _("cannot serve on %s: %s"), ruta, strerror(e));
    return dejar(SOCKET_FALLO);
  }
  s->dev = st.st_dev;
  s->ino = st.st_ino;
  char texto[256];
  int n = snprintf(texto, sizeof texto, "%spid %" PRId64 "\nsocket %" PRIu64 " %" PRIu64 "\n",
                   MAGIA_CERROJO, static_cast<int64_t>(getpid()), static_cast<uint64_t>(st.st_dev),
                   static_cast<uint64_t>(st.st_ino));
  if (ftruncate(c, 0) != 0 || pwrite(c, texto, n, 0) != n) {
    e = errno;
    unlink(ruta);
    close(fd);
    decir(error, tam_error, _("cannot serve on %s: %s"), ruta, strerror(e));
    return dejar(SOCKET_FALLO);
  }
  s->fd = fd;
  s->cerrojo_fd = c;
  return SOCKET_BIEN;
}

void socket_servidor_cerrar(SocketServidor* s) {
  if (s->fd >= 0) {
    close(s->fd);
    struct stat st;
    if (lstat(s->ruta, &st) == 0 && st.st_dev == s->dev && st.st_ino == s->ino) unlink(s->ruta);
    s->fd = -1;
  }
  if (s->cerrojo_fd >= 0) {
    // Still holding the lock: the file is ours to remove (a server starting now checks,
    // after taking the lock, that the file it locked is still the one at the path).
    struct stat a, b;
    if (fstat(s->cerrojo_fd, &a) == 0 && lstat(s->ruta_cerrojo, &b) == 0 && a.st_ino == b.st_ino &&
        a.st_dev == b.st_dev)
      unlink(s->ruta_cerrojo);
    close(s->cerrojo_fd);
    s->cerrojo_fd = -1;
  }
}
