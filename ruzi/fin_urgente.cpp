// SPDX-License-Identifier: MIT
#include "fin_urgente.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "io.h"
#include "traduccion.h"
#include "vigilante.h"

namespace {
std::atomic<bool> terminando{false};
}

void ruzi_fin_urgente(const char* motivo) {
  if (terminando.exchange(true)) {
    // The first caller ends the process; should it wait for the board lock that this
    // thread holds, this one ends it instead.
    usleep(1000 * 1000);
    _exit(1);
  }
  const bool liberada = vigilante_detener();
  if (liberada) UnloadIODLL();
  std::fprintf(stderr,
               liberada ? _("Ruzi: %s; ending\n")
                        : _("Ruzi: %s; ending without releasing the io library\n"),
               motivo);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(1);
}

void ruzi_sin_pantalla() { ruzi_fin_urgente(_("the display is gone (X I/O error)")); }
