// SPDX-License-Identifier: MIT
// Linux side of sistema_traza.h: /proc/self/comm, and a shared futex on the board file
// (not FUTEX_PRIVATE: the sleepers are other processes).
#include "sistema_traza.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

char nombre_guardado[16];
std::atomic<bool> nombre_listo{false};
pthread_mutex_t cerrojo_nombre = PTHREAD_MUTEX_INITIALIZER;

// A child of fork keeps the parent's name until it execs; exec starts afresh anyway.
void leer_nombre() {
  char n[16] = "";
  int fd = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t k = read(fd, n, sizeof n - 1);
    close(fd);
    if (k < 0) k = 0;
    n[k] = '\0';
    char* fin = strchr(n, '\n');
    if (fin) *fin = '\0';
  }
  if (!n[0]) snprintf(n, sizeof n, "pid%d", static_cast<int>(getpid()));
  memcpy(nombre_guardado, n, sizeof n);
}

}  // namespace

void sistema_nombre_proceso(char destino[16]) {
  if (!nombre_listo.load(std::memory_order_acquire)) {
    pthread_mutex_lock(&cerrojo_nombre);
    if (!nombre_listo.load(std::memory_order_relaxed)) {
      leer_nombre();
      nombre_listo.store(true, std::memory_order_release);
    }
    pthread_mutex_unlock(&cerrojo_nombre);
  }
  memcpy(destino, nombre_guardado, 16);
}

void sistema_esperar(std::atomic<uint32_t>* palabra, uint32_t visto, int32_t ms) {
  if (ms <= 0) return;
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "futex word");
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(palabra), FUTEX_WAIT, visto, &t, nullptr, 0);
}

void sistema_despertar(std::atomic<uint32_t>* palabra) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(palabra), FUTEX_WAKE, 0x7FFFFFFF, nullptr, nullptr,
          0);
}

void sistema_dormir(int32_t ms) {
  if (ms <= 0) return;
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

bool sistema_proceso_vivo(uint32_t pid) {
  // Never 0 or a negative pid_t: kill would take those as process groups.
  if (pid == 0 || pid > 0x7FFFFFFFu) return true;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}
