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

// The process-wide lock of the board. Every register sequence holds it for its whole
// length, so sequences of two threads never interleave on the port; the crane program
// also holds it around the stores of an output update and their write. Recursive so that
// such a caller can run a sequence inside it.
//
// It is held for a few port accesses only, so it is a spin lock: free, taking it is one
// atomic exchange and giving it back one store, which keeps the layer's cost near that of
// the port calls; a thread that finds it taken spins briefly, then yields. Use it through
// GuardaTablero.
struct CerrojoTablero {
  std::atomic<int32_t> tomado{0};
  std::atomic<uintptr_t> dueno{0};  // the holder's thread, 0 when free
  int32_t cuenta = 0;               // nesting depth; touched by the holder only
  void lock();
  void unlock();
};
extern CerrojoTablero cerrojo_tablero;
typedef std::lock_guard<CerrojoTablero> GuardaTablero;

uintptr_t io_hilo_actual();              // an id of the calling thread, never 0
void io_esperar_cerrojo(CerrojoTablero* c);  // the contended path of lock()

inline void CerrojoTablero::lock() {
  uintptr_t yo = io_hilo_actual();
  // Only this thread ever stores its own id here, so a relaxed load is enough.
  if (dueno.load(std::memory_order_relaxed) == yo) {
    ++cuenta;
    return;
  }
  if (tomado.exchange(1, std::memory_order_acquire) != 0) io_esperar_cerrojo(this);
  dueno.store(yo, std::memory_order_relaxed);
  cuenta = 1;
}

inline void CerrojoTablero::unlock() {
  if (--cuenta > 0) return;
  dueno.store(0, std::memory_order_relaxed);
  tomado.store(0, std::memory_order_release);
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
