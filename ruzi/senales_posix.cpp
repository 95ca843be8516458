// SPDX-License-Identifier: MIT
// Signals taken by a thread of their own with sigwait: nothing runs in a signal handler,
// and the window layer is reached from an ordinary thread through PostMessageA.
#include "senales.h"

#include <pthread.h>
#include <signal.h>

#include <time.h>

#include <atomic>

#include "fin_urgente.h"
#include "traduccion.h"

namespace {

pthread_t hilo_senales;
bool en_marcha = false;
std::atomic<bool> terminar{false};
HWND ventana_principal = nullptr;

sigset_t conjunto() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  return s;
}

void* esperar_senales(void*) {
  sigset_t s = conjunto();
  for (;;) {
    int senal = 0;
    if (sigwait(&s, &senal) != 0) continue;
    if (terminar.load(std::memory_order_acquire)) return nullptr;
    PostMessageA(ventana_principal, WM_CLOSE, 0, 0);
    // The windows end Ruzi; when they cannot (a display that does not answer blocks them),
    // a second signal or the end of the bound ends it here.
    struct timespec plazo = {SENALES_PLAZO_MS / 1000, (SENALES_PLAZO_MS % 1000) * 1000000L};
    sigtimedwait(&s, nullptr, &plazo);
    if (terminar.load(std::memory_order_acquire)) return nullptr;
    ruzi_fin_urgente(_("the windows did not close after the signal"));
  }
}

}  // namespace

void senales_bloquear() {
  sigset_t s = conjunto();
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

void senales_atender(HWND principal) {
  if (!principal || en_marcha) return;
  struct sigaction por_defecto = {};
  por_defecto.sa_handler = SIG_DFL;
  sigemptyset(&por_defecto.sa_mask);
  sigaction(SIGINT, &por_defecto, nullptr);
  sigaction(SIGTERM, &por_defecto, nullptr);
  ventana_principal = principal;
  terminar.store(false, std::memory_order_release);
  en_marcha = pthread_create(&hilo_senales, nullptr, esperar_senales, nullptr) == 0;
}

void senales_terminar() {
  if (!en_marcha) return;
  terminar.store(true, std::memory_order_release);
  pthread_kill(hilo_senales, SIGTERM);
  pthread_join(hilo_senales, nullptr);
  en_marcha = false;
}
