// SPDX-License-Identifier: MIT
// Register sequences of the board protocol. Not one port access more or less than the
// protocol asks for: a wrong byte on the port moves a motor.
#include "secuencias.h"

#include "io.h"
#include "plataforma.h"

namespace {

// The settling pause of the analog read: the whole-second wait of 0.5 s, which is none.
inline void pausa_analogica() { plataforma_dormir(0); }

inline int32_t nibble(int32_t estado) { return (estado & 0x78) >> 3; }

}  // namespace

// Each sequence goes whole to our io library's PortLote when it has one (a board server
// then gets it as one message), and otherwise as the PortOut and PortIn calls it is made
// of, exactly (the outside io library). Registers in a batch are offsets from 888.
enum : uint8_t {
  DATOS_L = PUERTO_DATOS - PUERTO_DATOS,
  ESTADO_L = PUERTO_ESTADO - PUERTO_DATOS,
  CONTROL_L = PUERTO_CONTROL - PUERTO_DATOS
};

void SALIDA_DIGITAL(int32_t valor) {
  LoadIODLL();
  GuardaSecuencia g(cerrojo_tablero);
  if (!io_vinculado()) return;
  if (TPortLote lote = io_lote) {
    const uint8_t ops[] = {IO_LOTE_ESCRIBIR | CONTROL_L, 7, IO_LOTE_ESCRIBIR | DATOS_L,
                           static_cast<uint8_t>(valor & 0xFF)};
    lote(ops, 2, nullptr);
    return;
  }
  TPortOut out = io_tabla.PortOut;
  if (!out) return;
  out(PUERTO_CONTROL, 7);
  out(PUERTO_DATOS, valor & 0xFF);
}

void SALIDAS_DIGITALES(const int32_t* valores, int32_t n) {
  LoadIODLL();
  GuardaSecuencia g(cerrojo_tablero);
  if (!io_vinculado() || n <= 0 || n > 8) return;
  if (TPortLote lote = io_lote) {
    uint8_t ops[8 * 4];
    for (int32_t i = 0; i < n; ++i) {
      ops[4 * i] = IO_LOTE_ESCRIBIR | CONTROL_L;
      ops[4 * i + 1] = 7;
      ops[4 * i + 2] = IO_LOTE_ESCRIBIR | DATOS_L;
      ops[4 * i + 3] = static_cast<uint8_t>(valores[i] & 0xFF);
    }
    lote(ops, 2 * n, nullptr);
    return;
  }
  TPortOut out = io_tabla.PortOut;
  if (!out) return;
  for (int32_t i = 0; i < n; ++i) {
    out(PUERTO_CONTROL, 7);
    out(PUERTO_DATOS, valores[i] & 0xFF);
  }
}

extern "C" PRIM_EXPORT int32_t PRIM_CALL VE_INT() {
  LoadIODLL();
  GuardaSecuencia g(cerrojo_tablero);
  if (!io_vinculado()) return 0;
  int32_t s1, s2;
  if (TPortLote lote = io_lote) {
    const uint8_t ops[] = {IO_LOTE_ESCRIBIR | CONTROL_L, 3, IO_LOTE_LEER | ESTADO_L, 0,
                           IO_LOTE_ESCRIBIR | CONTROL_L, 1, IO_LOTE_LEER | ESTADO_L, 0};
    uint8_t leido[2];
    if (lote(ops, 4, leido) != 2) return 0;
    s1 = leido[0];
    s2 = leido[1];
    return (~nibble(s2) & 0x0F) * 16 + (~nibble(s1) & 0x0F);
  }
  TPortOut out = io_tabla.PortOut;
  TPortIn in = io_tabla.PortIn;
  if (!out || !in) return 0;
  out(PUERTO_CONTROL, 3);
  s1 = in(PUERTO_ESTADO);
  out(PUERTO_CONTROL, 1);
  s2 = in(PUERTO_ESTADO);
  int32_t bajo = ~nibble(s1) & 0x0F;
  int32_t alto = ~nibble(s2) & 0x0F;
  return alto * 16 + bajo;
}

namespace {

// The analog read of one channel as one batch (PortLote): the same writes and reads as
// the sequence below, its settling pauses at their places; its two reads are the low and
// the high nibble. Used alone and four times in a row.
constexpr int32_t OPS_ANALOGICA = 12;
void lote_analogico(uint8_t mascara, uint8_t* ops) {
  // Each operation and its byte; the mask (the data write's byte) is put in below.
  const uint8_t secuencia[OPS_ANALOGICA][2] = {{IO_LOTE_ESCRIBIR | CONTROL_L, 5},
                                               {IO_LOTE_ESCRIBIR | DATOS_L, 0},
                                               {IO_LOTE_ESCRIBIR | CONTROL_L, 8},
                                               {IO_LOTE_ESCRIBIR | CONTROL_L, 2},
                                               {IO_LOTE_PAUSA, 0},
                                               {IO_LOTE_LEER | ESTADO_L, 0},
                                               {IO_LOTE_ESCRIBIR | CONTROL_L, 5},
                                               {IO_LOTE_ESCRIBIR | DATOS_L, 0},
                                               {IO_LOTE_ESCRIBIR | CONTROL_L, 8},
                                               {IO_LOTE_ESCRIBIR | CONTROL_L, 0},
                                               {IO_LOTE_PAUSA, 0},
                                               {IO_LOTE_LEER | ESTADO_L, 0}};
  for (int32_t i = 0; i < OPS_ANALOGICA; ++i) {
    ops[2 * i] = secuencia[i][0];
    ops[2 * i + 1] = secuencia[i][1];
  }
  ops[3] = ops[15] = mascara;
}

}  // namespace

int32_t leer_entrada_analogica_num(int32_t mascara) {
  LoadIODLL();
  GuardaSecuencia g(cerrojo_tablero);
  if (!io_vinculado()) return 0;
  if (TPortLote lote = io_lote) {
    // The settling pauses travel in the batch, at their places (0 ms, as above).
    uint8_t ops[2 * OPS_ANALOGICA];
    lote_analogico(static_cast<uint8_t>(mascara & 0xFF), ops);
    uint8_t leido[2];
    if (lote(ops, OPS_ANALOGICA, leido) != 2) return 0;
    return nibble(leido[1]) * 16 + nibble(leido[0]);
  }
  TPortOut out = io_tabla.PortOut;
  TPortIn in = io_tabla.PortIn;
  if (!out || !in) return 0;
  out(PUERTO_CONTROL, 5);
  out(PUERTO_DATOS, mascara);
  out(PUERTO_CONTROL, 8);
  out(PUERTO_CONTROL, 2);
  pausa_analogica();
  int32_t bajo = nibble(in(PUERTO_ESTADO));
  out(PUERTO_CONTROL, 5);
  out(PUERTO_DATOS, mascara);
  out(PUERTO_CONTROL, 8);
  out(PUERTO_CONTROL, 0);
  pausa_analogica();
  int32_t alto = nibble(in(PUERTO_ESTADO));
  return alto * 16 + bajo;
}

void leer_entradas_analogicas(int32_t crudos[4]) {
  LoadIODLL();
  GuardaSecuencia g(cerrojo_tablero);
  for (int32_t i = 0; i < 4; ++i) crudos[i] = 0;
  if (!io_vinculado()) return;
  if (TPortLote lote = io_lote) {
    // The four channels' sequences, exactly as leer_entrada_analogica_num makes each, in
    // one batch: over a stream, one round trip instead of four.
    uint8_t ops[4 * 2 * OPS_ANALOGICA];
    for (int32_t i = 0; i < 4; ++i)
      lote_analogico(static_cast<uint8_t>(1 << i), ops + 2 * OPS_ANALOGICA * i);
    uint8_t leido[8];
    if (lote(ops, 4 * OPS_ANALOGICA, leido) != 8) return;
    for (int32_t i = 0; i < 4; ++i)
      crudos[i] = nibble(leido[2 * i + 1]) * 16 + nibble(leido[2 * i]);
    return;
  }
  for (int32_t i = 0; i < 4; ++i) crudos[i] = leer_entrada_analogica_num(1 << i);
}

int32_t voltios_de(int32_t crudo) { return (crudo * 5) / 256; }

int32_t tension_de_entrada_analogica(int32_t mascara) {
  LoadIODLL();
  return voltios_de(leer_entrada_analogica_num(mascara));
}
