// SPDX-License-Identifier: MIT
// The thirteen entry points of the io library (libio.so, io.dll), on the board that
// io_backend() chose. Word and double-word forms touch consecutive port addresses, low
// byte first, as the x86 IN/OUT instructions do.
//
// Two more, ours alone, which the binding looks up after the thirteen and calls only when
// both are there: RetenerTablero and SoltarTablero hold the board for the calling thread
// around one register sequence, so that no other process's accesses come in between
// (the simulated board; nothing on a real port, which one process claims alone). They
// nest. The outside io library has neither, and the binding then calls only the
// thirteen's PortOut and PortIn, as ever. PortLote (below) is the third of ours.
#include <cstdint>

#include "backend.h"
#include "io.h"  // IO_CALL and the entry points' types
#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#if defined(_WIN32)
#define IO_EXPORTA extern "C"  // exported, undecorated, by the module definition file
#else
#define IO_EXPORTA extern "C" __attribute__((visibility("default")))
#endif

namespace {

inline const BackendIO* placa() {
  static const BackendIO* b = io_backend();
  return b;
}

inline void sacar(int32_t puerto, int32_t valor) {
  placa()->escribir(puerto, static_cast<uint8_t>(valor & 0xFF));
}
inline int32_t traer(int32_t puerto) { return placa()->leer(puerto); }

inline bool bit_valido(int32_t bit) { return bit >= 0 && bit <= 7; }

// The address `i` after `puerto`, wrapping as the 32-bit address arithmetic of the
// x86 instructions does (INT32_MAX + 1 is no overflow to the caller).
inline int32_t mas(int32_t puerto, int32_t i) {
  return static_cast<int32_t>(static_cast<uint32_t>(puerto) + static_cast<uint32_t>(i));
}

void dormir_ms(int32_t ms) {
  if (ms <= 0) return;
#if defined(_WIN32)
  Sleep(static_cast<DWORD>(ms));
#else
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
#endif
}

}  // namespace

IO_EXPORTA void IO_CALL PortOut(int32_t puerto, int32_t valor) { sacar(puerto, valor); }

IO_EXPORTA void IO_CALL PortWordOut(int32_t puerto, int32_t valor) {
  sacar(puerto, valor);
  sacar(mas(puerto, 1), valor >> 8);
}

IO_EXPORTA void IO_CALL PortDWordOut(int32_t puerto, int32_t valor) {
  for (int32_t i = 0; i < 4; ++i)
    sacar(mas(puerto, i), static_cast<int32_t>(static_cast<uint32_t>(valor) >> (8 * i)));
}

IO_EXPORTA int32_t IO_CALL PortIn(int32_t puerto) { return traer(puerto); }

IO_EXPORTA int32_t IO_CALL PortWordIn(int32_t puerto) {
  int32_t bajo = traer(puerto);  // low byte first: two statements fix the order
  return bajo | (traer(mas(puerto, 1)) << 8);
}

IO_EXPORTA int32_t IO_CALL PortDWordIn(int32_t puerto) {
  uint32_t v = 0;
  for (int32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(traer(mas(puerto, i))) << (8 * i);
  return static_cast<int32_t>(v);
}

// A bit outside 0..7 does nothing (and reads as 0).
IO_EXPORTA void IO_CALL SetPortBit(int32_t puerto, int32_t bit) {
  if (bit_valido(bit)) sacar(puerto, traer(puerto) | (1 << bit));
}

IO_EXPORTA void IO_CALL ClrPortBit(int32_t puerto, int32_t bit) {
  if (bit_valido(bit)) sacar(puerto, traer(puerto) & ~(1 << bit));
}

IO_EXPORTA void IO_CALL NotPortBit(int32_t puerto, int32_t bit) {
  if (bit_valido(bit)) sacar(puerto, traer(puerto) ^ (1 << bit));
}

IO_EXPORTA int32_t IO_CALL GetPortBit(int32_t puerto, int32_t bit) {
  return bit_valido(bit) ? (traer(puerto) >> bit) & 1 : 0;
}

// The shifts: the low bit of `valor` enters at the other end; the result is the bit
// shifted out.
IO_EXPORTA int32_t IO_CALL RightPortShift(int32_t puerto, int32_t valor) {
  int32_t v = traer(puerto);
  sacar(puerto, (v >> 1) | ((valor & 1) << 7));
  return v & 1;
}

IO_EXPORTA int32_t IO_CALL LeftPortShift(int32_t puerto, int32_t valor) {
  int32_t v = traer(puerto);
  sacar(puerto, ((v << 1) & 0xFE) | (valor & 1));
  return (v >> 7) & 1;
}

IO_EXPORTA int32_t IO_CALL IsDriverInstalled() { return placa()->instalado(); }

IO_EXPORTA void IO_CALL RetenerTablero() {
  if (placa()->retener) placa()->retener();
}

IO_EXPORTA void IO_CALL SoltarTablero() {
  if (placa()->soltar) placa()->soltar();
}

// One register sequence in one call, ours alone too (the binding uses it only when the
// loaded io has it): n operations of two bytes each, as the board-stream protocol encodes
// them (write 0x00+reg value, read 0x10+reg 0, pause 0x20 milliseconds; reg 0 data, 1
// status, 2 control), carried out in order under the hold. The values read go to leidos,
// in order; the result is their number, or -1 when an operation is malformed or there are
// more than IO_LOTE_MAXIMO (then nothing is done). A board server gets the whole sequence
// as one message: a held digital read is one round trip.
IO_EXPORTA int32_t IO_CALL PortLote(const uint8_t* operaciones, int32_t n, uint8_t* leidos) {
  if (n < 0 || n > IO_LOTE_MAXIMO || (n > 0 && !operaciones)) return -1;
  int32_t lecturas = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t op = operaciones[2 * i];
    if (op == IO_LOTE_PAUSA) continue;
    if ((op & 0x0F) > 2 || ((op & 0xF0) != IO_LOTE_ESCRIBIR && (op & 0xF0) != IO_LOTE_LEER))
      return -1;
    if ((op & 0xF0) == IO_LOTE_LEER) ++lecturas;
  }
  if (lecturas > 0 && !leidos) return -1;
  if (placa()->lote) return placa()->lote(operaciones, n, leidos);
  RetenerTablero();
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t op = operaciones[2 * i], valor = operaciones[2 * i + 1];
    const int32_t puerto = 888 + (op & 0x0F);
    if (op == IO_LOTE_PAUSA)
      dormir_ms(valor);
    else if ((op & 0xF0) == IO_LOTE_LEER)
      leidos[k++] = static_cast<uint8_t>(traer(puerto));
    else
      sacar(puerto, valor);
  }
  SoltarTablero();
  return k;
}

// The layer calls these through its table: the types must be the same.
namespace {
[[maybe_unused]] const TablaIO comprobacion_tipos = {
    PortOut,        PortWordOut,   PortDWordOut,     PortIn,     PortWordIn,
    PortDWordIn,    SetPortBit,    ClrPortBit,       NotPortBit, GetPortBit,
    RightPortShift, LeftPortShift, IsDriverInstalled};
[[maybe_unused]] const TRetenerTablero comprobacion_retener[2] = {RetenerTablero, SoltarTablero};
[[maybe_unused]] const TPortLote comprobacion_lote = PortLote;
}  // namespace
