// SPDX-License-Identifier: MIT
// The real seam: the system calls themselves.
#include "ppdev_costura.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace {

// Passes open, ioctl and close straight to the system, and keeps one process-wide atomic pointer
// to the table of calls in use, which starts at the real one.
int abrir_real(const char* ruta, int banderas) { return ::open(ruta, banderas); }
int ioctl_real(int fd, unsigned long orden, void* argumento) {
  return ::ioctl(fd, orden, argumento);
}
int cerrar_real(int fd) { return ::close(fd); }

const CosturaPpdev costura_real = {abrir_real, ioctl_real, cerrar_real, "/proc"};
std::atomic<const CosturaPpdev*> costura_actual{&costura_real};

}  // namespace

const CosturaPpdev* ppdev_costura() { return costura_actual.load(std::memory_order_acquire); }

void ppdev_poner_costura(const CosturaPpdev* costura) {
  // Release pairs with the acquire load, so a reader never sees a half-filled table.
  costura_actual.store(costura ? costura : &costura_real, std::memory_order_release);
}
