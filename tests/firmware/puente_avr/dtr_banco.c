// SPDX-License-Identifier: MIT
// Preloaded into avrdude on the bench's pseudo terminal, which has no modem lines: its
// DTR toggle is kept here, and DTR's rising edge (which resets an Uno or a Nano through
// its reset capacitor) is sent to banco_puente as SIGHUP, its reset pin. The bench's pid
// is in BANCO_PID.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>

static int lineas = TIOCM_DTR | TIOCM_RTS;  // raised by the open

static void poner(int nuevas) {
  const char* pid = getenv("BANCO_PID");
  if (!(lineas & TIOCM_DTR) && (nuevas & TIOCM_DTR) && pid) kill((pid_t)atoi(pid), SIGHUP);
  lineas = nuevas;
}

int ioctl(int fd, unsigned long pedido, ...) {
  va_list a;
  va_start(a, pedido);
  void* arg = va_arg(a, void*);
  va_end(a);
  switch (pedido) {
    case TIOCMGET: *(int*)arg = lineas; return 0;
    case TIOCMSET: poner(*(int*)arg); return 0;
    case TIOCMBIS: poner(lineas | *(int*)arg); return 0;
    case TIOCMBIC: poner(lineas & ~*(int*)arg); return 0;
    default: {
      int (*real)(int, unsigned long, ...) = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT,
                                                                                     "ioctl");
      return real(fd, pedido, arg);
    }
  }
}
