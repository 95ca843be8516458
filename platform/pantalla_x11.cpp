// SPDX-License-Identifier: MIT
#include "pantalla_x11.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<void (*)()> terminar_programa{nullptr};

int pantalla_perdida(Display*) {
  void (*terminar)() = terminar_programa.load();
  if (terminar) terminar();
  std::fputs("X I/O error\n", stderr);  // what FLTK says, for a program without an ending
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

void pantalla_al_perderse(void (*terminar)()) { terminar_programa.store(terminar); }

void pantalla_vigilar() { XSetIOErrorHandler(pantalla_perdida); }
