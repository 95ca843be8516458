// SPDX-License-Identifier: MIT
// Module io: the run-time binding of the port-I/O library "io" and its entry-point table.
// Bound once per process at the first board operation, released once from the exit list
// (process end in a program, unload in a shared library).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "plataforma.h"

#ifdef _WIN32
#define IO_CALL __stdcall
#else
#define IO_CALL
#endif

// The io library's entry points, 32-bit arguments on the stack, removed by the callee.
typedef void(IO_CALL* TPortOut)(int32_t puerto, int32_t valor);
typedef void(IO_CALL* TPortWordOut)(int32_t puerto, int32_t valor);
typedef void(IO_CALL* TPortDWordOut)(int32_t puerto, int32_t valor);
typedef int32_t(IO_CALL* TPortIn)(int32_t puerto);
typedef int32_t(IO_CALL* TPortWordIn)(int32_t puerto);
typedef int32_t(IO_CALL* TPortDWordIn)(int32_t puerto);
typedef void(IO_CALL* TSetPortBit)(int32_t puerto, int32_t bit);
typedef void(IO_CALL* TClrPortBit)(int32_t puerto, int32_t bit);
typedef void(IO_CALL* TNotPortBit)(int32_t puerto, int32_t bit);
typedef int32_t(IO_CALL* TGetPortBit)(int32_t puerto, int32_t bit);
typedef int32_t(IO_CALL* TRightPortShift)(int32_t puerto, int32_t valor);
typedef int32_t(IO_CALL* TLeftPortShift)(int32_t puerto, int32_t valor);
typedef int32_t(IO_CALL* TIsDriverInstalled)();

// The thirteen slots, in resolution order. Filled by the binding before io_vinculado()
// turns true and emptied by the release while cerrojo_tablero is held: read them only
// under cerrojo_tablero and after io_vinculado().
struct TablaIO {
  TPortOut PortOut;
  TPortWordOut PortWordOut;
  TPortDWordOut PortDWordOut;
  TPortIn PortIn;
  TPortWordIn PortWordIn;
  TPortDWordIn PortDWordIn;
  TSetPortBit SetPortBit;
  TClrPortBit ClrPortBit;
  TNotPortBit NotPortBit;
  TGetPortBit GetPortBit;
  TRightPortShift RightPortShift;
  TLeftPortShift LeftPortShift;
  TIsDriverInstalled IsDriverInstalled;
};

extern MODULO hio;        // the loaded io library; null while unbound
extern TablaIO io_tabla;  // its entry points; a null slot where the library lacks the name

// Our own io library's optional pair (io/entradas.cpp), looked up after the
// thirteen: RetenerTablero holds the board for the calling thread so that no other
// process's accesses come between the ones it makes until SoltarTablero. Both null
// unless the library has both; the outside io library has neither, and then the binding
// calls nothing but PortOut and PortIn, as ever. Set and emptied like the table.
typedef void(IO_CALL* TRetenerTablero)();
extern TRetenerTablero io_retener;
extern TRetenerTablero io_soltar;

// Our own io library's batch (io/entradas.cpp), looked up after the hold pair: a
// whole register sequence in one call, n operations of two bytes (IO_LOTE_* | register
// 0 data, 1 status, 2 control; then the value, or the pause in ms), the values read out
// in order; returns how many, -1 when refused. Null unless the library has it (the
// outside io library does not: the sequences then call PortOut and PortIn, as ever).
typedef int32_t(IO_CALL* TPortLote)(const uint8_t* operaciones, int32_t n, uint8_t* leidos);
extern TPortLote io_lote;
enum : uint8_t { IO_LOTE_ESCRIBIR = 0x00, IO_LOTE_LEER = 0x10, IO_LOTE_PAUSA = 0x20 };
enum : int32_t { IO_LOTE_MAXIMO = 64 };

#if defined(_WIN32)
#define IO_TLS
#else
#define IO_TLS __attribute__((tls_model("initial-exec")))
#endif

// How deep the calling thread is in cerrojo_tablero: 0 when it does not hold it. Only
// the thread itself touches it, so telling a holder from another thread costs one
// thread-local load, no call.
extern __thread int32_t io_profundidad IO_TLS;

// The process-wide lock of the board. Every register sequence holds it for its whole
// length, so sequences of two threads never interleave on the port; the crane program
// also holds it around the stores of an output update and their write. Recursive so that
// such a caller can run a sequence inside it.
//
// Once io is bound and has the pair above, the outermost holder also holds the board
// itself (RetenerTablero) until it lets go, so that sequences of other processes do not
// interleave with it either; several sequences under one holding (the crane program's
// steps, the primitives that drive several motors) are one step for every process.
//
// Free, taking it is one atomic exchange and giving it back another; a thread that finds
// it taken spins a moment, then sleeps until woken (Linux futex; Windows sleeps in
// 1 ms steps). Use it through GuardaTablero.
struct CerrojoTablero {
  std::atomic<int32_t> tomado{0};    // 0 free, 1 taken, 2 taken and someone may sleep on it
  TRetenerTablero soltar = nullptr;  // while the holder holds the board; holder only
  void lock();
  void unlock();
};
extern CerrojoTablero cerrojo_tablero;
typedef std::lock_guard<CerrojoTablero> GuardaTablero;

// For one register sequence that goes whole to io_lote: PortLote is one step for every
// process by itself, so outside any other holding it takes the process lock alone and not
// the board (to a board server the hold would be two more messages round the batch).
// Inside a holding, or without io_lote, it is GuardaTablero.
struct GuardaSecuencia {
  explicit GuardaSecuencia(CerrojoTablero& c);
  ~GuardaSecuencia() { c_.unlock(); }
  GuardaSecuencia(const GuardaSecuencia&) = delete;
  GuardaSecuencia& operator=(const GuardaSecuencia&) = delete;

 private:
  CerrojoTablero& c_;
};

void io_esperar_cerrojo(CerrojoTablero* c);    // the contended path of lock()
void io_despertar_cerrojo(CerrojoTablero* c);  // unlock() found a sleeper
inline bool io_vinculado();

inline void CerrojoTablero::lock() {
  if (io_profundidad++ == 0) {
    int32_t libre = 0;
    if (!tomado.compare_exchange_strong(libre, 1, std::memory_order_acquire))
      io_esperar_cerrojo(this);
  }
  // At any depth: the first sequence may bind io inside an outer holding.
  if (!soltar && io_vinculado() && io_retener) {
    io_retener();
    soltar = io_soltar;
  }
}

inline GuardaSecuencia::GuardaSecuencia(CerrojoTablero& c) : c_(c) {
  if (io_profundidad == 0 && io_vinculado() && io_lote) {
    io_profundidad = 1;
    int32_t libre = 0;
    if (!c.tomado.compare_exchange_strong(libre, 1, std::memory_order_acquire))
      io_esperar_cerrojo(&c);
    return;
  }
  c.lock();
}

inline void CerrojoTablero::unlock() {
  if (--io_profundidad > 0) return;
  if (soltar) {
    TRetenerTablero s = soltar;
    soltar = nullptr;
    s();
  }
  if (tomado.exchange(0, std::memory_order_release) == 2) io_despertar_cerrojo(this);
}

// 0: bound (also when it already was); 1: the io library could not be loaded. A failure
// leaves everything as it was, and the next call tries again. After the release it
// returns 1 and loads nothing: no board operation runs after the release.
// Every board operation calls it first, so the bound case is an inline load.
inline int32_t LoadIODLL();

// The binding's state: 0 unbound, 1 bound, 2 released. Written by the binding only.
extern std::atomic<int32_t> io_estado;
int32_t io_vincular();  // LoadIODLL's slow path

inline int32_t LoadIODLL() {
  return io_estado.load(std::memory_order_acquire) == 1 ? 0 : io_vincular();
}

// True while bound (acquire: the table is complete when this is seen).
inline bool io_vinculado() { return io_estado.load(std::memory_order_acquire) == 1; }

// Gives the io library back, once, and empties the table. Queued by the first binding.
void UnloadIODLL();

// Counters for tests and benchmarks: how often the library was loaded and the release
// queued in this process.
int32_t io_cargas_realizadas();
int32_t io_liberaciones_encoladas();
