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

void SALIDA_DIGITAL(int32_t valor) {
  LoadIODLL();
  GuardaTablero g(cerrojo_tablero);
  if (!io_vinculado()) return;
  TPortOut out = io_tabla.PortOut;
  if (!out) return;
  out(PUERTO_CONTROL, 7);
  out(PUERTO_DATOS, valor & 0xFF);
}

extern "C" PRIM_EXPORT int32_t PRIM_CALL VE_INT() {
  LoadIODLL();
  GuardaTablero g(cerrojo_tablero);
  if (!io_vinculado()) return 0;
  TPortOut out = io_tabla.PortOut;
  TPortIn in = io_tabla.PortIn;
  if (!out || !in) return 0;
  out(PUERTO_CONTROL, 3);
  int32_t s1 = in(PUERTO_ESTADO);
  out(PUERTO_CONTROL, 1);
  int32_t s2 = in(PUERTO_ESTADO);
  int32_t bajo = ~nibble(s1) & 0x0F;
  int32_t alto = ~nibble(s2) & 0x0F;
  return alto * 16 + bajo;
}

int32_t leer_entrada_analogica_num(int32_t mascara) {
  LoadIODLL();
  GuardaTablero g(cerrojo_tablero);
  if (!io_vinculado()) return 0;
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

int32_t voltios_de(int32_t crudo) { return (crudo * 5) / 256; }

int32_t tension_de_entrada_analogica(int32_t mascara) {
  LoadIODLL();
  return voltios_de(leer_entrada_analogica_num(mascara));
}
