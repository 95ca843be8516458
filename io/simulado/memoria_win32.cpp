// SPDX-License-Identifier: MIT
// Windows side of memoria_compartida.h: a named file mapping in the paging file. The
// "file" of the Linux side becomes the mapping's name, so every process of the session
// that attaches with the same name sees one board. The board lives while some process
// has it attached; when the last one lets go it is gone, and the next attach finds a
// board at power-on (a real board that was switched off and on again). A section by that
// name that is not one of our boards is refused and left as it is.
#include "memoria_compartida.h"

#include <windows.h>

#include "aviso.h"
#include "texto_io.h"

#include <stdio.h>
#include <string.h>

namespace {

// The mapping handle of each attached view. The view alone would keep the section alive
// on Windows, but Wine drops the name with the last handle, and a process that attaches
// later would then get a board of its own; so the handle stays open until the view goes.
struct Adjunto {
  void* base;
  HANDLE mapa;
};
const int MAX_ADJUNTOS = 16;
Adjunto adjuntos[MAX_ADJUNTOS];
SRWLOCK cerrojo_adjuntos = SRWLOCK_INIT;

bool recordar(void* base, HANDLE mapa) {
  AcquireSRWLockExclusive(&cerrojo_adjuntos);
  bool hecho = false;
  for (Adjunto& a : adjuntos) {
    if (!a.base) {
      a.base = base;
      a.mapa = mapa;
      hecho = true;
      break;
    }
  }
  ReleaseSRWLockExclusive(&cerrojo_adjuntos);
  return hecho;
}

HANDLE olvidar(void* base) {
  AcquireSRWLockExclusive(&cerrojo_adjuntos);
  HANDLE mapa = nullptr;
  for (Adjunto& a : adjuntos) {
    if (a.base == base) {
      mapa = a.mapa;
      a.base = nullptr;
      a.mapa = nullptr;
      break;
    }
  }
  ReleaseSRWLockExclusive(&cerrojo_adjuntos);
  return mapa;
}

void poner_error(char* error, size_t tam, const char* que, DWORD err) {
  if (error && tam) snprintf(error, tam, "%s: error %lu", que, static_cast<unsigned long>(err));
}

// The kernel object name for `ruta`. A name already in a namespace ("Local\..." or
// "Global\...") is taken as it is; anything else (a path, say) is folded into
// "Local\io_tablero_<readable part>_<hash>", since object names cannot hold a backslash
// and two different paths must not meet on one board.
bool nombre_objeto(const char* ruta, char* destino, size_t tam) {
  if (strncmp(ruta, "Local\\", 6) == 0 || strncmp(ruta, "Global\\", 7) == 0) {
    if (strchr(strchr(ruta, '\\') + 1, '\\')) return false;
    int n = snprintf(destino, tam, "%s", ruta);
    return n > 0 && static_cast<size_t>(n) < tam;
  }
  uint32_t h = 2166136261u;  // FNV-1a
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(ruta); *p; ++p)
    h = (h ^ *p) * 16777619u;
  char legible[80];
  size_t largo = strlen(ruta);
  const char* desde = largo > sizeof legible - 1 ? ruta + largo - (sizeof legible - 1) : ruta;
  size_t i = 0;
  for (; desde[i]; ++i) {
    char c = desde[i];
    bool normal = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.';
    legible[i] = normal ? c : '_';
  }
  legible[i] = '\0';
  int n = snprintf(destino, tam, "Local\\io_tablero_%s_%08lx", legible,
                   static_cast<unsigned long>(h));
  return n > 0 && static_cast<size_t>(n) < tam;
}

}  // namespace

int memoria_abrir(const char* ruta, size_t tam, ExaminarCabecera examinar, PrepararMemoria preparar,
                  MemoriaCompartida* m, char* error, size_t tam_error) {
  if (!ruta || !*ruta || !m || tam < 2 * MEMORIA_DESPLAZAMIENTO_CERROJO || !examinar || !preparar) {
    poner_error(error, tam_error, _("no board name"), ERROR_INVALID_PARAMETER);
    return MEMORIA_FALLO;
  }
  char nombre[MAX_PATH];
  if (!nombre_objeto(ruta, nombre, sizeof nombre)) {
    poner_error(error, tam_error, _("board name not usable"), ERROR_INVALID_NAME);
    return MEMORIA_FALLO;
  }
  // Attaching is serialised by a named mutex beside the mapping, so a new section is set
  // up whole before any other process looks at it; the board's own lock is in the section.
  char nombre_cerrojo[MAX_PATH + 16];
  snprintf(nombre_cerrojo, sizeof nombre_cerrojo, "%s.abrir", nombre);
  HANDLE cerrojo = CreateMutexA(nullptr, FALSE, nombre_cerrojo);
  if (!cerrojo) {
    poner_error(error, tam_error, "CreateMutex", GetLastError());
    return MEMORIA_FALLO;
  }
  DWORD espera = WaitForSingleObject(cerrojo, 5000);
  if (espera != WAIT_OBJECT_0 && espera != WAIT_ABANDONED) {
    poner_error(error, tam_error, _("another process is attaching it and does not finish"), espera);
    CloseHandle(cerrojo);
    return MEMORIA_FALLO;
  }
  int hecho = MEMORIA_FALLO;
  uint64_t tam64 = tam;
  HANDLE mapa = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                   static_cast<DWORD>(tam64 >> 32), static_cast<DWORD>(tam64),
                                   nombre);
  DWORD err = GetLastError();
  if (!mapa) {
    poner_error(error, tam_error, "CreateFileMapping", err);
  } else {
    bool nueva = err != ERROR_ALREADY_EXISTS;  // a new section is all zero
    void* base = MapViewOfFile(mapa, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    MEMORY_BASIC_INFORMATION info;
    if (!base) {
      poner_error(error, tam_error, "MapViewOfFile", GetLastError());
    } else if (VirtualQuery(base, &info, sizeof info) == 0 || info.RegionSize < tam) {
      // A mapping made by another program, or by another build with another size, cannot
      // be resized: it is left as it is.
      poner_error(error, tam_error, _("a mapping of another size by that name"),
                  ERROR_INVALID_DATA);
      UnmapViewOfFile(base);
      hecho = MEMORIA_AJENA;
    } else {
      int que = nueva ? CABECERA_REHACER : examinar(base, 64, tam, tam);
      if (que == CABECERA_AJENA) {
        poner_error(error, tam_error, _("a mapping by that name that holds something else"),
                    ERROR_INVALID_DATA);
        UnmapViewOfFile(base);
        hecho = MEMORIA_AJENA;
      } else if (!recordar(base, mapa)) {
        poner_error(error, tam_error, _("too many boards attached"), ERROR_TOO_MANY_OPEN_FILES);
        UnmapViewOfFile(base);
      } else {
        if (que == CABECERA_REHACER) {
          // Ours of another version: no process of this version is on it yet.
          memset(base, 0, tam);
          preparar(base, tam);
        }
        m->base = base;
        m->tam = tam;
        m->sistema = nullptr;
        hecho = MEMORIA_BIEN;
      }
    }
    if (hecho != MEMORIA_BIEN) CloseHandle(mapa);
  }
  ReleaseMutex(cerrojo);
  CloseHandle(cerrojo);
  return hecho;
}

void memoria_cerrar(MemoriaCompartida* m) {
  if (!m || !m->base) return;
  UnmapViewOfFile(m->base);
  HANDLE mapa = olvidar(m->base);
  if (mapa) CloseHandle(mapa);
  m->base = nullptr;
  m->tam = 0;
  m->sistema = nullptr;
}

// A section cannot shrink under its views.
bool memoria_perdida(const MemoriaCompartida*) { return false; }

// ---- The lock: the holder's pid in the lock line, taken by one compare-and-swap (0 ->
// pid) and given back by a store of 0. Not a kernel mutex: the kernel hands a mutex to a
// thread that waits on it, or is inside the call that takes it, even while its process
// is suspended (a debugger, Wine under SIGSTOP); the board then had a holder that had
// not run one instruction of ours, so had not written its pid ("pid 0"), and nobody
// could tell whether it would ever go on. Here the pid is the lock itself: only a
// running thread takes it, and its pid is known from the first instant. Waiters try
// again after yielding, then in 1 ms sleeps; a resumed waiter tries before it looks at
// the clock, so the time it was stopped costs it no access. A holder that is gone (its
// process ended) is taken over at once; one that holds it past a whole wait is said once,
// with its pid and program, and not waited for again while it is the same holding. ----

namespace {

inline CerrojoCompartido* cerrojo_de(MemoriaCompartida* m) {
  return reinterpret_cast<CerrojoCompartido*>(static_cast<char*>(m->base) +
                                              MEMORIA_DESPLAZAMIENTO_CERROJO);
}

// A holding that lasted past a whole wait: its pid and count of takings.
std::atomic<bool> atasco_visto{false};
std::atomic<uint32_t> atasco_pid{0};
std::atomic<uint32_t> atasco_tomas{0};

bool mismo_atasco(uint32_t pid, uint32_t tomas) {
  return atasco_visto.load(std::memory_order_relaxed) &&
         pid == atasco_pid.load(std::memory_order_relaxed) &&
         tomas == atasco_tomas.load(std::memory_order_relaxed);
}

int tomado(CerrojoCompartido* c, int como) {
  c->dueno_hilo.store(static_cast<uint32_t>(GetCurrentThreadId()), std::memory_order_relaxed);
  c->tomas.store(c->tomas.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  atasco_visto.store(false, std::memory_order_relaxed);
  return como;
}

// The base name of process `pid`'s program ("Ruzi.exe"), or "?" when it cannot be told.
void nombre_proceso(uint32_t pid, char* destino, size_t tam) {
  snprintf(destino, tam, "?");
  HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!p) return;
  char ruta[MAX_PATH];
  DWORD n = MAX_PATH;
  if (QueryFullProcessImageNameA(p, 0, ruta, &n) && n > 0 && n < MAX_PATH) {
    const char* base = ruta;
    for (DWORD i = 0; i < n; ++i)
      if (ruta[i] == '\\' || ruta[i] == '/') base = ruta + i + 1;
    snprintf(destino, tam, "%s", base);
  }
  CloseHandle(p);
}

// True when no process `pid` runs any more (ended, or never was).
bool proceso_ido(uint32_t pid) {
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool ido = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
  CloseHandle(p);
  return ido;
}

void decir_atasco(uint32_t pid) {
  char nombre[MAX_PATH];
  nombre_proceso(pid, nombre, sizeof nombre);
  aviso_problema(
      _("Let that program go on (a debugger may have stopped it), or end it; the board "
        "answers again at once."),
      _("io: simulated board: held by pid %lu (%s) for over %d ms (stopped or stuck); board "
        "accesses are skipped until it lets go"),
      static_cast<unsigned long>(pid), nombre, static_cast<int>(MEMORIA_ESPERA_MS));
}

// How long a waiter tries at most while the board keeps changing hands.
const ULONGLONG ESPERA_MAXIMA_MS = 10 * static_cast<ULONGLONG>(MEMORIA_ESPERA_MS);
// How long one holding lasts before a waiter asks whether its process is still there
// (no board step takes a millisecond), and how often it asks again.
const ULONGLONG MIRAR_DUENO_MS = 20;

// Takes over from `pid` when its process is gone; false when it runs, or another waiter
// was first.
bool heredar(CerrojoCompartido* c, uint32_t yo, uint32_t pid) {
  if (!proceso_ido(pid)) return false;
  uint32_t esperado = pid;
  if (!c->dueno_pid.compare_exchange_strong(esperado, yo, std::memory_order_acquire)) return false;
  fprintf(stderr,
          _("io: simulated board: pid %lu died holding it; taken over, and its last access made "
            "whole\n"),
          static_cast<unsigned long>(pid));
  fflush(stderr);
  return true;
}

// When this process last asked whether the holder it stopped waiting for is still there.
std::atomic<ULONGLONG> atasco_mirado{0};

int bloquear_lento(CerrojoCompartido* c, uint32_t yo, uint32_t pid) {
  uint32_t tomas = c->tomas.load(std::memory_order_relaxed);
  if (mismo_atasco(pid, tomas)) {
    // Said already; not waited for again, but taken over should it end.
    ULONGLONG ahora = GetTickCount64();
    if (ahora - atasco_mirado.load(std::memory_order_relaxed) < MIRAR_DUENO_MS) return CERROJO_NO;
    atasco_mirado.store(ahora, std::memory_order_relaxed);
    return heredar(c, yo, pid) ? tomado(c, CERROJO_HEREDADO) : CERROJO_NO;
  }
  ULONGLONG primera = GetTickCount64(), desde = primera, mirado = primera;
  for (int vuelta = 0;; ++vuelta) {
    if (vuelta < 64)
      SwitchToThread();
    else
      Sleep(1);
    uint32_t p = 0;
    if (c->dueno_pid.compare_exchange_strong(p, yo, std::memory_order_acquire))
      return tomado(c, CERROJO_TOMADO);
    uint32_t t = c->tomas.load(std::memory_order_relaxed);
    ULONGLONG ahora = GetTickCount64();
    if (p != pid || t != tomas) {
      // Another holding: the board is busy, not stuck.
      pid = p;
      tomas = t;
      desde = mirado = ahora;
      if (mismo_atasco(pid, tomas)) return CERROJO_NO;
    } else if (ahora - desde >= MIRAR_DUENO_MS && ahora - mirado >= MIRAR_DUENO_MS) {
      mirado = ahora;
      if (heredar(c, yo, pid)) return tomado(c, CERROJO_HEREDADO);
      if (ahora - desde >= static_cast<ULONGLONG>(MEMORIA_ESPERA_MS)) {
        atasco_pid.store(pid, std::memory_order_relaxed);
        atasco_tomas.store(tomas, std::memory_order_relaxed);
        atasco_visto.store(true, std::memory_order_relaxed);
        decir_atasco(pid);
        return CERROJO_NO;
      }
    }
    if (ahora - primera >= ESPERA_MAXIMA_MS) {
      aviso_problema(nullptr,
                     _("io: simulated board: its lock could not be taken; this access is skipped"));
      return CERROJO_NO;
    }
  }
}

}  // namespace

int memoria_bloquear(MemoriaCompartida* m) {
  CerrojoCompartido* c = cerrojo_de(m);
  uint32_t yo = memoria_pid();
  uint32_t p = 0;
  if (c->dueno_pid.compare_exchange_strong(p, yo, std::memory_order_acquire))
    return tomado(c, CERROJO_TOMADO);
  return bloquear_lento(c, yo, p);
}

void memoria_cerrojo_consistente(MemoriaCompartida*) {}

void memoria_cerrojo_rehacer(MemoriaCompartida*, const char*) {}

void memoria_desbloquear(MemoriaCompartida* m) {
  if (!m->base) return;  // detached while held
  CerrojoCompartido* c = cerrojo_de(m);
  c->dueno_hilo.store(0, std::memory_order_relaxed);
  c->dueno_pid.store(0, std::memory_order_release);
}

bool memoria_ruta_defecto(char* destino, size_t tam, char* error, size_t tam_error) {
  int n = snprintf(destino, tam, "Local\\io_tablero");
  if (n > 0 && static_cast<size_t>(n) < tam) return true;
  poner_error(error, tam_error, _("name too long"), ERROR_INSUFFICIENT_BUFFER);
  return false;
}

uint32_t memoria_pid() { return static_cast<uint32_t>(GetCurrentProcessId()); }

int64_t memoria_reloj_ns() {
  static LARGE_INTEGER frecuencia = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  int64_t f = frecuencia.QuadPart;
  return (c.QuadPart / f) * 1000000000LL + (c.QuadPart % f) * 1000000000LL / f;
}
