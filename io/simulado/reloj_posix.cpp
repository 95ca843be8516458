// SPDX-License-Identifier: MIT
// The board clock on Linux: CLOCK_MONOTONIC, read through the processor's time-stamp
// counter where the kernel itself trusts it. Every access is stamped, and in a virtual
// machine one clock_gettime costs more than the rest of the access; the counter costs a
// third of it. Each thread extrapolates from an anchor (a clock_gettime paired with the
// counter) for at most a millisecond, so the stamp never strays from CLOCK_MONOTONIC by
// more than the rate's error over that millisecond (tens of nanoseconds), and a thread's
// stamps never go back.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "memoria_compartida.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#define RELOJ_CONTADOR 1
#endif

namespace {

int64_t monotono() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

#if RELOJ_CONTADOR

constexpr int64_t VENTANA_NS = 1000000;           // an anchor serves this long
constexpr int64_t CALIBRADO_MINIMO_NS = 2000000;  // the rate is measured over at least this
// A pairing is trusted when its two counter reads lie this close around the clock read,
// next to the closest pairing seen: a wider one was interrupted (preempted, say) and
// would put the anchor anywhere in the gap.
constexpr uint64_t HOLGURA_TICKS = 256;

// 0 not decided yet, 1 the counter, 2 clock_gettime alone.
std::atomic<int> modo{0};

// The process's calibration, changed only by the thread that holds `calibrando` (a
// thread that finds it taken anchors without a rate, that is, reads the clock itself).
// The rate is measured from the process's first trusted pairing over an ever longer
// span: nanoseconds per tick in 32.32 fixed point, 0 until measured.
struct Calibrado {
  uint64_t base_tsc;
  int64_t base_ns;
  uint64_t base_ancho;
  uint64_t ancho_minimo;
  uint64_t ritmo;
  uint64_t ventana;  // ticks in VENTANA_NS
};
Calibrado calibrado = {0, 0, 0, UINT64_MAX, 0, 0};
std::atomic_flag calibrando = ATOMIC_FLAG_INIT;

struct Ancla {
  uint64_t tsc;    // counter at the anchor
  int64_t ns;      // CLOCK_MONOTONIC there
  uint64_t ritmo;  // rate in use until the next anchor, 0: none (the next read anchors again)
  uint64_t ventana;
  int64_t ultimo;  // the newest stamp this thread gave
};
__thread Ancla ancla __attribute__((tls_model("initial-exec"))) = {0, 0, 0, 0, 0};

// A child of fork has only the thread that forked: a flag another thread held stays free.
void tras_fork_hijo() { calibrando.clear(std::memory_order_release); }

// Only when the kernel keeps CLOCK_MONOTONIC on the counter itself: then it is constant
// in rate, runs through sleep states and agrees across processors, or the kernel would
// have left it.
int decidir() {
  static pthread_once_t una_vez = PTHREAD_ONCE_INIT;
  pthread_once(&una_vez, [] { pthread_atfork(nullptr, nullptr, tras_fork_hijo); });
  int m = 2;
  FILE* f = fopen("/sys/devices/system/clocksource/clocksource0/current_clocksource", "re");
  if (f) {
    char fuente[32] = "";
    if (fgets(fuente, sizeof fuente, f) && strcmp(fuente, "tsc\n") == 0) m = 1;
    fclose(f);
  }
  int nada = 0;
  modo.compare_exchange_strong(nada, m);
  return modo.load();
}

bool confiable(const Calibrado& c, uint64_t ancho) {
  return ancho <= 4 * c.ancho_minimo + HOLGURA_TICKS;
}

int64_t reanclar(Ancla& a) {
  uint64_t x = __rdtsc();
  const int64_t ns = monotono();
  uint64_t y = __rdtsc();
  a.tsc = x + (y - x) / 2;
  a.ns = ns;
  a.ritmo = 0;
  if (y >= x && !calibrando.test_and_set(std::memory_order_acquire)) {
    Calibrado& c = calibrado;
    const uint64_t ancho = y - x;
    if (ancho < c.ancho_minimo) c.ancho_minimo = ancho;
    if (confiable(c, ancho)) {
      if (!c.base_tsc || !confiable(c, c.base_ancho)) {
        c.base_tsc = a.tsc;
        c.base_ns = ns;
        c.base_ancho = ancho;
      } else if (a.tsc > c.base_tsc && ns - c.base_ns >= CALIBRADO_MINIMO_NS) {
        uint64_t r = static_cast<uint64_t>((static_cast<unsigned __int128>(ns - c.base_ns) << 32) /
                                           (a.tsc - c.base_tsc));
        if (r) {
          c.ritmo = r;
          c.ventana = static_cast<uint64_t>((static_cast<unsigned __int128>(VENTANA_NS) << 32) / r);
        }
      }
      a.ritmo = c.ritmo;
      a.ventana = c.ventana;
    }
    calibrando.clear(std::memory_order_release);
  }
  int64_t t = ns < a.ultimo ? a.ultimo : ns;
  a.ultimo = t;
  return t;
}

#endif

}  // namespace

int64_t memoria_reloj_ns() {
#if RELOJ_CONTADOR
  int m = modo.load(std::memory_order_relaxed);
  if (m == 0) m = decidir();
  if (m != 1) return monotono();
  Ancla& a = ancla;
  uint64_t d = __rdtsc() - a.tsc;
  if (a.ritmo && d < a.ventana) {
    int64_t ns = a.ns + static_cast<int64_t>((static_cast<unsigned __int128>(d) * a.ritmo) >> 32);
    if (ns < a.ultimo) ns = a.ultimo;
    a.ultimo = ns;
    return ns;
  }
  return reanclar(a);
#else
  return monotono();
#endif
}
