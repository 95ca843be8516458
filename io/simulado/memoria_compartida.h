// SPDX-License-Identifier: MIT
// What the simulated board needs from the operating system: a file mapped into memory
// that every process of the user shares, made and attached without ever changing a file
// that is not a board, a lock inside it that survives its holders, the default place of
// the file, and the clock its crane model uses.
// memoria_posix.cpp (Linux); memoria_win32.cpp maps a named file mapping the same way.
//
// The mapping starts with two cache lines that belong to this layer's callers and to it:
// bytes 0..63 the caller's header (its first 12 bytes: magic, version, size), bytes
// 64..127 the lock (CerrojoCompartido). The rest is the caller's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The lock of one mapping: a line of its own, so the waiters and the holder's data do
// not share one. Linux: `sistema` holds a robust, process-shared pthread mutex, whose
// owner's death the kernel reports to the next taker. Windows: `dueno_pid` is the lock
// itself (0 free, else the holder's pid, set by one compare-and-swap), and `sistema`
// stays unused.
struct alignas(64) CerrojoCompartido {
  unsigned char sistema[40];
  std::atomic<uint32_t> generacion;  // even: usable; odd: being rebuilt after it broke
  std::atomic<uint32_t> dueno_pid;   // the holder, for messages only; 0 when free
  std::atomic<uint32_t> dueno_hilo;  // the holder's thread
  std::atomic<uint32_t> tomas;       // counts takings: tells one holding from the next
  uint32_t relleno[2];
};
static_assert(sizeof(CerrojoCompartido) == 64, "one cache line");
constexpr size_t MEMORIA_DESPLAZAMIENTO_CERROJO = 64;

struct MemoriaCompartida {
  void* base;  // the mapping; null when none
  size_t tam;
  void* sistema;  // unused (kept for the layout of callers)
};

// What the caller makes of an existing file's first bytes (`leidos` of them, up to 64)
// and its size: use it as it is, make it anew (a board of ours of another version or
// size), or leave it alone (anything else).
enum { CABECERA_USAR = 0, CABECERA_REHACER = 1, CABECERA_AJENA = 2 };
typedef int (*ExaminarCabecera)(const void* cabecera, size_t leidos, uint64_t tam_archivo,
                                size_t tam);
// Sets up a new board in a zeroed mapping no other process can see yet (the lock is set
// up already).
typedef void (*PrepararMemoria)(void* base, size_t tam);

enum {
  MEMORIA_BIEN = 0,
  MEMORIA_AJENA = 1,  // a file that is not ours to change: left byte for byte as it was
  MEMORIA_FALLO = 2,  // any other reason, in `error`
};

// Maps the board file at `ruta` with `tam` bytes.
// - Missing: a new file is made beside it under a temporary name, mode 0600, its blocks
//   allocated (a full file system is an error here, never a fault later), set up by
//   `preparar`, and only then linked under `ruta`; a racer's board that appeared first
//   wins and is used, never wiped.
// - Present: it must be a regular file of this user (a wider mode is set back to 0600);
//   `examinar` decides from its header. A board to make anew is replaced as a whole by a
//   new file, so processes still on the old one keep a whole (old) board.
// Returns MEMORIA_BIEN and fills *m, or another code with a reason in `error`.
int memoria_abrir(const char* ruta, size_t tam, ExaminarCabecera examinar, PrepararMemoria preparar,
                  MemoriaCompartida* m, char* error, size_t tam_error);

// Unmaps; the file stays. Does nothing for an empty m.
void memoria_cerrar(MemoriaCompartida* m);

// True once the file under a mapping of this process was cut short or vanished under it:
// the mapping then holds a private, empty copy, so nothing faults, and the caller should
// stop using it.
bool memoria_perdida(const MemoriaCompartida* m);

// ---- The lock ----
// Takes the mapping's lock for the calling thread, waiting asleep, never for ever:
//   CERROJO_TOMADO    taken;
//   CERROJO_HEREDADO  taken from a holder that died holding it: make the state whole,
//                     then call memoria_cerrojo_consistente before letting go;
//   CERROJO_NO        not taken: its holder is stopped, or held it far longer than any
//                     board step takes. Said once on standard error, with the holder.
//                     Also when the mapping is lost (memoria_perdida).
// A lock whose bytes are not a lock (a file damaged by hand) is rebuilt, and said so:
// Linux checks them before they reach the C library, so no byte of the file can make a
// taker abort or wait for a holder that is not there.
enum { CERROJO_TOMADO = 0, CERROJO_HEREDADO = 1, CERROJO_NO = 2 };
int memoria_bloquear(MemoriaCompartida* m);
void memoria_cerrojo_consistente(MemoriaCompartida* m);
void memoria_desbloquear(MemoriaCompartida* m);
// Sets the lock up anew, whoever holds it (said on standard error with `por_que`): for
// a user who asked for a working board while a stopped process holds it. That holder,
// when it goes on, finds it lost. Windows: nothing (its kernel mutex is not in the file).
void memoria_cerrojo_rehacer(MemoriaCompartida* m, const char* por_que);
// How long one wait for the lock lasts before its holder is looked at (Windows; Linux
// looks at it every tenth of a second).
constexpr int32_t MEMORIA_ESPERA_MS = 1000;

// The default board file: $XDG_RUNTIME_DIR/io-tablero, else io-tablero in a private
// per-user folder ($TMPDIR or /tmp, then io-tablero-<uid>, mode 0700, created if missing,
// refused if it is not ours). False with a reason in `error` when there is none.
bool memoria_ruta_defecto(char* destino, size_t tam, char* error, size_t tam_error);

uint32_t memoria_pid();      // this process, cheap (no system call per use)
int64_t memoria_reloj_ns();  // monotonic, the same clock for every process
