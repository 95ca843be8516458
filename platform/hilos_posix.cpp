// SPDX-License-Identifier: MIT
// Linux side of hilos.h: a Win32-style thread handle over a joinable pthread.
#include "hilos.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <new>

struct HiloOpaco {
  pthread_t hilo;
  LPTHREAD_START_ROUTINE procedimiento;
  LPVOID parametro;
  std::atomic<bool> terminado{false};
  bool esperado = false;
};

namespace {

void* arranque(void* p) {
  HiloOpaco* h = static_cast<HiloOpaco*>(p);
  DWORD r = h->procedimiento(h->parametro);
  h->terminado.store(true, std::memory_order_release);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(r));
}

}  // namespace

HANDLE CreateThread(void* seguridad, size_t pila, LPTHREAD_START_ROUTINE procedimiento,
                    LPVOID parametro, DWORD indicadores, LPDWORD id) {
  if (seguridad || pila || indicadores || !procedimiento) return nullptr;
  HiloOpaco* h = new (std::nothrow) HiloOpaco;
  if (!h) return nullptr;
  h->procedimiento = procedimiento;
  h->parametro = parametro;
  if (pthread_create(&h->hilo, nullptr, arranque, h) != 0) {
    delete h;
    return nullptr;
  }
  if (id) *id = static_cast<DWORD>(reinterpret_cast<uintptr_t>(h));
  return h;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  if (!h) return WAIT_FAILED;
  if (h->esperado) return WAIT_OBJECT_0;
  if (ms != INFINITE && !h->terminado.load(std::memory_order_acquire)) return WAIT_TIMEOUT;
  if (pthread_join(h->hilo, nullptr) != 0) return WAIT_FAILED;
  h->esperado = true;
  return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE h) {
  if (!h) return 0;
  if (!h->esperado) pthread_detach(h->hilo);
  // A detached thread still reads its record until it ends; the record then stays behind
  // (one per thread never waited for, which this program does not have).
  if (h->esperado) delete h;
  return 1;
}

void Sleep(DWORD ms) {
  struct timespec t;
  t.tv_sec = static_cast<time_t>(ms / 1000);
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
