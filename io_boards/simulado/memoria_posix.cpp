// Linux side of memoria_compartida.h: an mmap'ed file, flock only while attaching.
#include "memoria_compartida.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

// Writes "que: reason", cut to fit, or nothing when there is no buffer. Callers invoke it before
// close(), which could overwrite errno.
void poner_error(char* error, size_t tam, const char* que, int err) {
  if (error && tam) snprintf(error, tam, "%s: %s", que, strerror(err));
}

// 0 means not read yet. Relaxed order is enough because threads racing to fill it all store the
// same number.
std::atomic<uint32_t> pid_guardado{0};

// Runs in the child after fork. Without it the child would sign the board lock with its parent's
// pid.
void tras_fork_hijo() { pid_guardado.store(0, std::memory_order_relaxed); }

}  // namespace

bool memoria_abrir(const char* ruta, size_t tam, PrepararMemoria preparar, MemoriaCompartida* m,
                   char* error, size_t tam_error) {
  if (!ruta || !*ruta || !m || tam == 0) {
    poner_error(error, tam_error, "no file", EINVAL);
    return false;
  }
  bool creada = false;
  // O_EXCL tells creating the file from finding it; O_NOFOLLOW refuses a symbolic link as the last
  // part of the path.
  int fd = open(ruta, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    creada = true;
    fchmod(fd, 0600);  // whatever the umask left
  } else if (errno == EEXIST) {
    fd = open(ruta, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    poner_error(error, tam_error, "open", errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    poner_error(error, tam_error, "stat", errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    poner_error(error, tam_error, "not a regular file", EINVAL);
    close(fd);
    return false;
  }
  if (st.st_uid != geteuid()) {
    poner_error(error, tam_error, "not owned by this user", EPERM);
    close(fd);
    return false;
  }
  // Only attaching is serialised; accesses use the lock inside the mapping.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Read again under the flock, since another process may have resized the file after the first
  // fstat. A failure counts as size 0, which forces the resize below.
  if (fstat(fd, &st) != 0) st.st_size = 0;
  bool nueva = creada;
  if (static_cast<size_t>(st.st_size) != tam) {
    // Cutting to 0 first makes the whole file read as zero; growing a 100-byte file straight to
    // 300 would keep its old 100 bytes.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(tam)) != 0) {
      poner_error(error, tam_error, "resize", errno);
      flock(fd, LOCK_UN);
      close(fd);
      return false;
    }
    nueva = true;
  }
  void* base = mmap(nullptr, tam, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    poner_error(error, tam_error, "mmap", errno);
    flock(fd, LOCK_UN);
    close(fd);
    return false;
  }
  // Still under the flock, so the next process to attach waits until the content is ready.
  if (preparar) preparar(base, tam, nueva);
  // The mapping keeps the open file alive, and with it the flock: let go of it by hand.
  flock(fd, LOCK_UN);
  close(fd);
  m->base = base;
  m->tam = tam;
  return true;
}

void memoria_cerrar(MemoriaCompartida* m) {
  if (!m || !m->base) return;
  munmap(m->base, m->tam);
  // A second call then returns at once instead of unmapping the same range again.
  m->base = nullptr;
  m->tam = 0;
}

bool memoria_ruta_defecto(char* destino, size_t tam, char* error, size_t tam_error) {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && xdg[0] == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) {
    int n = snprintf(destino, tam, "%s/io-tablero", xdg);
    // A path that does not fit falls through to the temporary folder rather than failing.
    if (n > 0 && static_cast<size_t>(n) < tam) return true;
  }
  const char* tmp = getenv("TMPDIR");
  if (!tmp || tmp[0] != '/') tmp = "/tmp";
  char carpeta[4096];
  int n = snprintf(carpeta, sizeof carpeta, "%s/io-tablero-%u", tmp, static_cast<unsigned>(geteuid()));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof carpeta) {
    poner_error(error, tam_error, "path too long", ENAMETOOLONG);
    return false;
  }
  // An existing folder is accepted here and judged by the checks below.
  if (mkdir(carpeta, 0700) != 0 && errno != EEXIST) {
    poner_error(error, tam_error, carpeta, errno);
    return false;
  }
  // A folder someone else made (or a link to one) in a shared /tmp is not used.
  if (lstat(carpeta, &st) != 0) {
    poner_error(error, tam_error, carpeta, errno);
    return false;
  }
  // lstat describes a link itself, so a link fails S_ISDIR even when it points to a folder.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    char que[4200];
    snprintf(que, sizeof que, "%s is not a folder of this user", carpeta);
    poner_error(error, tam_error, que, EPERM);
    return false;
  }
  // Our own folder with wider rights is narrowed: 0755 & 077 is 055, so it becomes 0700.
  if ((st.st_mode & 077) != 0) chmod(carpeta, 0700);
  n = snprintf(destino, tam, "%s/io-tablero", carpeta);
  if (n <= 0 || static_cast<size_t>(n) >= tam) {
    poner_error(error, tam_error, "path too long", ENAMETOOLONG);
    return false;
  }
  return true;
}

uint32_t memoria_pid() {
  uint32_t p = pid_guardado.load(std::memory_order_relaxed);
  if (p) return p;
  static pthread_once_t una_vez = PTHREAD_ONCE_INIT;
  // Registered once, before the pid is first stored, so no fork can copy a stored pid without the
  // handler to clear it.
  pthread_once(&una_vez, [] { pthread_atfork(nullptr, nullptr, tras_fork_hijo); });
  p = static_cast<uint32_t>(getpid());
  pid_guardado.store(p, std::memory_order_relaxed);
  return p;
}

bool memoria_proceso_vivo(uint32_t pid) {
  // kill() with pid 0 would address the caller's own process group.
  if (pid == 0) return false;
  // Signal 0 only tests for existence. EPERM still means a live process, so ESRCH alone counts as
  // gone.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

int64_t memoria_reloj_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void memoria_ceder() { sched_yield(); }
