// SPDX-License-Identifier: MIT
// Module io: the binding of the port-I/O library.
#include "io.h"

#include <atomic>
#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

MODULO hio = nullptr;
TablaIO io_tabla = {};
TRetenerTablero io_retener = nullptr;
TRetenerTablero io_soltar = nullptr;
TPortLote io_lote = nullptr;
CerrojoTablero cerrojo_tablero;
std::atomic<int32_t> io_estado{0};
__thread int32_t io_profundidad IO_TLS = 0;

void io_esperar_cerrojo(CerrojoTablero* c) {
  // Its holder runs a few port accesses: worth a short spin before sleeping.
  for (int32_t vuelta = 0; vuelta < 100; ++vuelta) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    int32_t libre = 0;
    if (c->tomado.load(std::memory_order_relaxed) == 0 &&
        c->tomado.compare_exchange_weak(libre, 1, std::memory_order_acquire))
      return;
  }
  // 2 tells the holder to wake a sleeper when it lets go.
  while (c->tomado.exchange(2, std::memory_order_acquire) != 0) {
#ifdef _WIN32
    Sleep(1);
#else
    // Woken by the holder; the time-out only bounds a wake-up that was missed.
    struct timespec t = {0, 100 * 1000000L};
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&c->tomado), FUTEX_WAIT_PRIVATE, 2, &t, nullptr,
            0);
#endif
  }
}

void io_despertar_cerrojo(CerrojoTablero* c) {
#ifdef _WIN32
  (void)c;
#else
  syscall(SYS_futex, reinterpret_cast<int32_t*>(&c->tomado), FUTEX_WAKE_PRIVATE, 1, nullptr,
          nullptr, 0);
#endif
}

namespace {

enum { SIN_VINCULAR = 0, VINCULADO = 1, LIBERADO = 2 };

std::mutex cerrojo_carga;  // serialises loading; never held together with cerrojo_tablero
std::atomic<int32_t> cargas{0};
std::atomic<int32_t> encoladas{0};

// When a library that is no port library was last given back (-1: never).
std::atomic<int64_t> rechazada_en{-1};
enum : int32_t { REINTENTO_RECHAZADA_MS = 1000 };

int64_t ahora_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

  const int64_t rechazo = rechazada_en.load(std::memory_order_relaxed);
  if (rechazo >= 0 && ahora_ms() - rechazo < REINTENTO_RECHAZADA_MS) return 1;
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
  // PortOut and PortIn are all the binding calls. A library with neither is no port
  // library (another program's io.dll, primitivas_talda.dll renamed, a name under another
  // decoration): said, given back, and the board stays unbound as without one. Tried
  // again only a second later, so that a loop of board calls does not load it each time.
  if (!io_tabla.PortOut && !io_tabla.PortIn) {
    plataforma_avisar_faltas(m, "PortOut/PortIn", true);
    std::memset(&io_tabla, 0, sizeof io_tabla);
    hio = nullptr;
    plataforma_liberar(m);
    rechazada_en.store(ahora_ms(), std::memory_order_relaxed);
    return 1;
  }
  if (!io_tabla.PortOut || !io_tabla.PortIn)
    plataforma_avisar_faltas(m, io_tabla.PortOut ? "PortIn" : "PortOut", false);
  // Ours alone; used only as a pair.
  TRetenerTablero retener = nullptr, soltar = nullptr;
  resolver(retener, m, "RetenerTablero");
  resolver(soltar, m, "SoltarTablero");
  if (retener && soltar) {
    io_retener = retener;
    io_soltar = soltar;
  }
  resolver(io_lote, m, "PortLote");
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
    io_retener = nullptr;
    io_soltar = nullptr;
    io_lote = nullptr;
  }  // lets go of the board through the library, still loaded
  // At process exit on Windows the loader lock is held: the system frees the DLL itself.
  if (!plataforma_proceso_terminando()) plataforma_liberar(m);
}

int32_t io_cargas_realizadas() { return cargas.load(std::memory_order_relaxed); }
int32_t io_liberaciones_encoladas() { return encoladas.load(std::memory_order_relaxed); }
