// Module io: the binding of the port-I/O library.
#include "io.h"

#include <atomic>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

MODULO hio = nullptr;
TablaIO io_tabla = {};
CerrojoTablero cerrojo_tablero;
std::atomic<int32_t> io_estado{0};

#ifdef _WIN32
uintptr_t io_hilo_actual() { return static_cast<uintptr_t>(GetCurrentThreadId()) + 1; }
#else
uintptr_t io_hilo_actual() { return static_cast<uintptr_t>(pthread_self()); }
#endif

void io_esperar_cerrojo(CerrojoTablero* c) {
  for (int32_t vuelta = 0;; ++vuelta) {
    // Reads first, so waiting threads do not fight over the cache line.
    if (c->tomado.load(std::memory_order_relaxed) == 0 &&
        c->tomado.exchange(1, std::memory_order_acquire) == 0)
      return;
    if (vuelta >= 64) std::this_thread::yield();
  }
}

namespace {

enum { SIN_VINCULAR = 0, VINCULADO = 1, LIBERADO = 2 };

std::mutex cerrojo_carga;  // serialises loading; never held together with cerrojo_tablero
std::atomic<int32_t> cargas{0};
std::atomic<int32_t> encoladas{0};

template <typename T>
void resolver(T& ranura, MODULO m, const char* nombre) {
  ranura = reinterpret_cast<T>(plataforma_simbolo(m, nombre));
}

}  // namespace

int32_t io_vincular() {
  int32_t e = io_estado.load(std::memory_order_acquire);
  if (e == VINCULADO) return 0;
  if (e == LIBERADO) return 1;

  std::lock_guard<std::mutex> carga(cerrojo_carga);
  e = io_estado.load(std::memory_order_acquire);
  if (e == VINCULADO) return 0;
  if (e == LIBERADO) return 1;

  MODULO m = plataforma_cargar("io");
  if (!m) return 1;
  cargas.fetch_add(1, std::memory_order_relaxed);
  // The table is filled before the state says bound, and readers look at it only after
  // seeing that state (io_vinculado), so no lock is needed here: a caller that holds
  // cerrojo_tablero may bind without a lock-order inversion.
  hio = m;
  resolver(io_tabla.PortOut, m, "PortOut");
  resolver(io_tabla.PortWordOut, m, "PortWordOut");
  resolver(io_tabla.PortDWordOut, m, "PortDWordOut");
  resolver(io_tabla.PortIn, m, "PortIn");
  resolver(io_tabla.PortWordIn, m, "PortWordIn");
  resolver(io_tabla.PortDWordIn, m, "PortDWordIn");
  resolver(io_tabla.SetPortBit, m, "SetPortBit");
  resolver(io_tabla.ClrPortBit, m, "ClrPortBit");
  resolver(io_tabla.NotPortBit, m, "NotPortBit");
  resolver(io_tabla.GetPortBit, m, "GetPortBit");
  resolver(io_tabla.RightPortShift, m, "RightPortShift");
  resolver(io_tabla.LeftPortShift, m, "LeftPortShift");
  resolver(io_tabla.IsDriverInstalled, m, "IsDriverInstalled");
  if (plataforma_al_salir(UnloadIODLL) == 0) encoladas.fetch_add(1, std::memory_order_relaxed);
  io_estado.store(VINCULADO, std::memory_order_release);
  return 0;
}


void UnloadIODLL() {
  MODULO m;
  {
    // Waits for a sequence under way on another thread; none starts after this.
    GuardaTablero g(cerrojo_tablero);
    int32_t esperado = VINCULADO;
    if (!io_estado.compare_exchange_strong(esperado, LIBERADO, std::memory_order_acq_rel)) return;
    m = hio;
    hio = nullptr;
    std::memset(&io_tabla, 0, sizeof io_tabla);
  }
  // At process exit on Windows the loader lock is held: the system frees the DLL itself.
  if (!plataforma_proceso_terminando()) plataforma_liberar(m);
}

int32_t io_cargas_realizadas() { return cargas.load(std::memory_order_relaxed); }
int32_t io_liberaciones_encoladas() { return encoladas.load(std::memory_order_relaxed); }
