// The board clock on Linux: CLOCK_MONOTONIC, read through the processor's time-stamp
// counter where the kernel itself trusts it. Every access is stamped, and in a virtual
// machine one clock_gettime costs more than the rest of the access; the counter costs a
// third of it. Each thread extrapolates from an anchor (a clock_gettime paired with the
// counter) for at most a millisecond, so the stamp never strays from CLOCK_MONOTONIC by
// more than the rate's error over that millisecond (tens of nanoseconds), and a thread's
// stamps never go back.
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

constexpr int64_t VENTANA_NS = 1000000;         // an anchor serves this long
constexpr int64_t CALIBRADO_MINIMO_NS = 2000000;  // the rate is first measured over this
constexpr int64_t PAR_MAXIMO_NS = 2000;           // a pairing slower than this was interrupted

// 0 not decided yet, 1 the counter, 2 clock_gettime alone.
std::atomic<int> modo{0};
// The process's first pairing, from which the rate is measured over an ever longer span,
// and the rate: nanoseconds per tick in 32.32 fixed point (0 until measured), with the
// ticks a window lasts. Threads refresh them racily; any value one of them wrote is a
// good rate, and each is one atomic word.
std::atomic<uint64_t> base_tsc{0};
std::atomic<int64_t> base_ns{0};
std::atomic<uint64_t> ritmo{0};
std::atomic<uint64_t> ventana_tsc{0};

struct Ancla {
  uint64_t tsc;    // counter at the anchor
  int64_t ns;      // CLOCK_MONOTONIC there
  uint64_t ritmo;  // rate in use until the next anchor
  uint64_t ventana;
  int64_t ultimo;  // the newest stamp this thread gave
};
__thread Ancla ancla __attribute__((tls_model("initial-exec"))) = {0, 0, 0, 0, 0};

// Only when the kernel keeps CLOCK_MONOTONIC on the counter itself: then it is constant
// in rate, runs through sleep states and agrees across processors, or the kernel would
// have left it.
int decidir() {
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

// A pairing of the counter and CLOCK_MONOTONIC; false when it took too long to trust.
bool emparejar(uint64_t* tsc, int64_t* ns) {
  uint64_t a = __rdtsc();
  int64_t t = monotono();
  uint64_t b = __rdtsc();
  *tsc = a + (b - a) / 2;
  *ns = t;
  uint64_t r = ritmo.load(std::memory_order_relaxed);
  if (b < a) return false;
  if (!r) return true;  // no rate yet to judge it by
  return static_cast<int64_t>((static_cast<unsigned __int128>(b - a) * r) >> 32) < PAR_MAXIMO_NS;
}

int64_t reanclar(Ancla& a) {
  uint64_t tsc;
  int64_t ns;
  bool bueno = emparejar(&tsc, &ns);
  if (bueno) {
    uint64_t t0 = base_tsc.load(std::memory_order_relaxed);
    int64_t n0 = base_ns.load(std::memory_order_relaxed);
    if (!t0) {
      base_ns.store(ns, std::memory_order_relaxed);
      base_tsc.store(tsc, std::memory_order_relaxed);
    } else if (tsc > t0 && ns - n0 >= CALIBRADO_MINIMO_NS) {
      uint64_t r = static_cast<uint64_t>((static_cast<unsigned __int128>(ns - n0) << 32) / (tsc - t0));
      if (r) {
        ritmo.store(r, std::memory_order_relaxed);
        ventana_tsc.store(static_cast<uint64_t>((static_cast<unsigned __int128>(VENTANA_NS) << 32) / r),
                          std::memory_order_relaxed);
      }
    }
  }
  a.tsc = tsc;
  a.ns = ns;
  a.ritmo = bueno ? ritmo.load(std::memory_order_relaxed) : 0;  // else the next read anchors again
  a.ventana = ventana_tsc.load(std::memory_order_relaxed);
  if (ns < a.ultimo) ns = a.ultimo;
  a.ultimo = ns;
  return ns;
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
