// SPDX-License-Identifier: MIT
// Output and motor primitives as a client sees them: the bytes on the port, the shadow.
#include <functional>

#include "cliente.h"

namespace {

// Checks which bytes output and motor orders write to the port, and what the library remembers of
// them in its shadow byte. Two tables of cases drive two fixtures. The first runs one order from a
// known shadow and compares the write sequence, the shadow and the latch. The second runs an order
// and then reads the shadow back through the report calls, which must cause no port access. In
// both, the latch is first given a byte the shadow does not hold, so that code using the wrong
// source shows up.
typedef std::vector<std::string> Traza;

struct CasoSalida {
  const char* nombre;
  // -1 skips the preparing SALIDA, so the order starts from the shadow of a freshly loaded
  // library, which is 0.
  int32_t previo;  // SALIDA with this byte first (-1: fresh library)
  std::function<void(Cliente&)> orden;
  // Order and repeats count: a write that leaves the byte unchanged must still be listed. Empty
  // means the order is refused without a write.
  Traza esperada;  // the accesses of `orden` alone
  int32_t sombra;  // VS_INT afterwards
};
void PrintTo(const CasoSalida& c, std::ostream* os) { *os << c.nombre; }

class Salidas : public PruebaCliente, public ::testing::WithParamInterface<CasoSalida> {};

TEST_P(Salidas, EscribeElOctetoEnteroYLoRecuerda) {
  const CasoSalida& c = GetParam();
  // Something else on the latch: the primitives write from their shadow, not from it.
  tablero_escribir(890, 7);
  // With 0xA5 on the latch, a CONECTA(3) that started from the latch would write 0xA5; starting
  // from the shadow 0 it writes 4.
  tablero_escribir(888, 0xA5);
  // Done before the mark, so that this write stays out of the compared trace.
  if (c.previo >= 0) p.SALIDA(c.previo);
  uint32_t desde = marca();
  c.orden(p);
  EXPECT_EQ(accesos_desde(desde), c.esperada);
  EXPECT_EQ(p.VS_INT(), c.sombra);
  // A refused order must leave the latch as it was: `previo` if SALIDA wrote it, otherwise 0xA5.
  // After an accepted order, latch and shadow agree.
  EXPECT_EQ(tablero_salidas(), c.esperada.empty() ? (c.previo >= 0 ? c.previo : 0xA5) : c.sombra);
}

// One letter per motor, without a terminator. Starting from 8, motor 1 'D' writes 8, 10; 'x'
// writes nothing; motor 3 'I' writes 10, 26; motor 4 'P' writes 26, 26. That makes six writes.
const uint8_t DxIP[4] = {'D', 'x', 'I', 'P'};
// From 0 the four motors write 0, 2, then 2, 6, then 6, 6, then 6, 134: two writes per motor, even
// for the one that is stopped.
const uint8_t DIPD[4] = {'D', 'I', 'P', 'D'};

INSTANTIATE_TEST_SUITE_P(
    Primitivas, Salidas,
    ::testing::Values(
        CasoSalida{"CONECTA3_RecienCargada", -1, [](Cliente& p) { p.CONECTA(3); },
                   escritura_salida(4), 4},
        CasoSalida{"CONECTA_LineaYaEncendida", 4, [](Cliente& p) { p.CONECTA(3); },
                   escritura_salida(4), 4},
        CasoSalida{"CONECTA8", 1, [](Cliente& p) { p.CONECTA(8); }, escritura_salida(129), 129},
        CasoSalida{"DESCONECTA3", 255, [](Cliente& p) { p.DESCONECTA(3); }, escritura_salida(251),
                   251},
        CasoSalida{"DESCONECTA_LineaYaApagada", 0x10, [](Cliente& p) { p.DESCONECTA(1); },
                   escritura_salida(0x10), 0x10},
        CasoSalida{"APAGA8", 255, [](Cliente& p) { p.APAGA(8); }, escritura_salida(127), 127},
        CasoSalida{"SALIDA0", 255, [](Cliente& p) { p.SALIDA(0); }, escritura_salida(0), 0},
        CasoSalida{"SALIDA255", -1, [](Cliente& p) { p.SALIDA(255); }, escritura_salida(255), 255},
        CasoSalida{"EnviaOcteto129", -1, [](Cliente& p) { p.EnviaOcteto(129); },
                   escritura_salida(129), 129},
        CasoSalida{"CONECTAR", 0, [](Cliente& p) { p.CONECTAR(); }, escritura_salida(255), 255},
        CasoSalida{"DESCONECTAR", 255, [](Cliente& p) { p.DESCONECTAR(); }, escritura_salida(0), 0},
        // The line that goes off is written first: never both lines of a motor on.
        CasoSalida{"M1_D_DesdeI", 1, [](Cliente& p) { p.M1('D'); },
                   escritura_salida(0) + escritura_salida(2), 2},
        CasoSalida{"M1_I_DesdeD", 2, [](Cliente& p) { p.M1('I'); },
                   escritura_salida(0) + escritura_salida(1), 1},
        CasoSalida{"M1_P_DesdeD", 2, [](Cliente& p) { p.M1('P'); },
                   escritura_salida(2) + escritura_salida(0), 0},
        CasoSalida{"M1_D_YaEnD", 2, [](Cliente& p) { p.M1('D'); },
                   escritura_salida(2) + escritura_salida(2), 2},
        CasoSalida{"M1_BajoOcteto68", -1, [](Cliente& p) { p.M1(0x1244); },
                   escritura_salida(0) + escritura_salida(2), 2},
        CasoSalida{"M1_Negativo68", -1, [](Cliente& p) { p.M1(static_cast<int32_t>(0xFFFFFF44)); },
                   escritura_salida(0) + escritura_salida(2), 2},
        CasoSalida{"M1_d", 1, [](Cliente& p) { p.M1('d'); }, {}, 1},
        CasoSalida{"M1_x", 1, [](Cliente& p) { p.M1('x'); }, {}, 1},
        CasoSalida{"M1_0", 1, [](Cliente& p) { p.M1(0); }, {}, 1},
        CasoSalida{"M1_D_mas256", 1, [](Cliente& p) { p.M1('d' + 256); }, {}, 1},
        // The other motors' lines stay as the shadow holds them.
        CasoSalida{"M2_D_ConOtrosEnMarcha", 0x41, [](Cliente& p) { p.M2('D'); },
                   escritura_salida(0x41) + escritura_salida(0x49), 0x49},
        CasoSalida{"M3_I", 0, [](Cliente& p) { p.M3('I'); },
                   escritura_salida(0) + escritura_salida(16), 16},
        CasoSalida{"M4_D_DesdeI", 64, [](Cliente& p) { p.M4('D'); },
                   escritura_salida(0) + escritura_salida(128), 128},
        CasoSalida{"M4_P_AmbasEncendidas", 0xC3, [](Cliente& p) { p.M4('P'); },
                   escritura_salida(0x83) + escritura_salida(0x03), 0x03},
        // Motor 2 ('x') is left as it was ('D', byte 8).
        CasoSalida{"M_DxIP", 8, [](Cliente& p) { p.M(DxIP); },
                   escritura_salida(8) + escritura_salida(10) + escritura_salida(10) +
                       escritura_salida(26) + escritura_salida(26) + escritura_salida(26),
                   26},
        CasoSalida{"M_DIPD_OchoEscrituras", -1, [](Cliente& p) { p.M(DIPD); },
                   escritura_salida(0) + escritura_salida(2) + escritura_salida(2) +
                       escritura_salida(6) + escritura_salida(6) + escritura_salida(6) +
                       escritura_salida(6) + escritura_salida(134),
                   134}),
    [](const ::testing::TestParamInfo<CasoSalida>& i) { return std::string(i.param.nombre); });

// A motor reads 'I' with just its odd line on, 'D' with just its even line on, and 'P' with none
// or both. For 156 = 128 + 16 + 8 + 4, motor 2 has both lines on and reads 'P', motor 3 has 16 and
// reads 'I', motor 4 has 128 and reads 'D': "PPID".
struct CasoInforme {
  const char* nombre;
  std::function<void(Cliente&)> orden;
  int32_t sombra;
  const char* motores;  // M_INT
  // 1 only when exactly one of the motor's two lines is on, so it is 0 wherever `motores` has 'P'.
  uint8_t conectados[4];
  int32_t lineas[8];
};
void PrintTo(const CasoInforme& c, std::ostream* os) { *os << c.nombre; }

class Informes : public PruebaCliente, public ::testing::WithParamInterface<CasoInforme> {};

// The four reports: one copy of the shadow, no port access, exactly their elements written.
TEST_P(Informes, LeenLaSombraSinTocarElPuerto) {
  const CasoInforme& c = GetParam();
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x5A);  // what the latch shows does not count
  c.orden(p);
  // Taken after the order, whose own writes are not under test here.
  uint32_t desde = marca();
  // 0xEE is neither a motor letter nor 0 or 1, so an element left unwritten fails its comparison,
  // and the extra last element shows a write past the end.
  uint8_t motores[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  uint8_t conectados[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  int32_t lineas[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(p.VS_INT(), c.sombra);
  p.M_INT(motores);
  p.CONECTADO_INT(conectados);
  p.SALIDA_INT(lineas);
  EXPECT_EQ(accesos_desde(desde), Traza{});
  // The length is given explicitly because the buffer holds no terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(motores), 4), c.motores);
  EXPECT_EQ(motores[4], 0xEE) << "M_INT writes four bytes, no terminating zero";
  for (int k = 0; k < 4; ++k) EXPECT_EQ(conectados[k], c.conectados[k]) << "motor " << k + 1;
  EXPECT_EQ(conectados[4], 0xEE);
  for (int n = 0; n < 8; ++n) EXPECT_EQ(lineas[n], c.lineas[n]) << "line " << n + 1;
  EXPECT_EQ(lineas[8], 7);
}

// Expected values follow from the bits of the shadow. 5 = 1 + 4 is the odd line of motors 1 and 2,
// hence "IIPP"; 10 = 2 + 8 is their even lines, hence "DDPP".
INSTANTIATE_TEST_SUITE_P(
    Primitivas, Informes,
    ::testing::Values(
        CasoInforme{
            "RecienCargada", [](Cliente&) {}, 0, "PPPP", {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        CasoInforme{"SALIDA5",
                    [](Cliente& p) { p.SALIDA(5); },
                    5,
                    "IIPP",
                    {1, 1, 0, 0},
                    {1, 0, 1, 0, 0, 0, 0, 0}},
        CasoInforme{"SALIDA10",
                    [](Cliente& p) { p.SALIDA(10); },
                    10,
                    "DDPP",
                    {1, 1, 0, 0},
                    {0, 1, 0, 1, 0, 0, 0, 0}},
        // Both lines of motor 1 on read back as stopped.
        CasoInforme{"SALIDA3",
                    [](Cliente& p) { p.SALIDA(3); },
                    3,
                    "PPPP",
                    {0, 0, 0, 0},
                    {1, 1, 0, 0, 0, 0, 0, 0}},
        CasoInforme{"CONECTAR",
                    [](Cliente& p) { p.CONECTAR(); },
                    255,
                    "PPPP",
                    {0, 0, 0, 0},
                    {1, 1, 1, 1, 1, 1, 1, 1}},
        CasoInforme{"SALIDA156",
                    [](Cliente& p) { p.SALIDA(156); },
                    156,
                    "PPID",
                    {0, 0, 1, 1},
                    {0, 0, 1, 1, 1, 0, 0, 1}},
        CasoInforme{"Motores_DIPD",
                    [](Cliente& p) {
                      static const uint8_t c[4] = {'D', 'I', 'P', 'D'};
                      p.M(c);
                    },
                    134,
                    "DIPD",
                    {1, 1, 0, 1},
                    {0, 1, 1, 0, 0, 0, 0, 1}},
        CasoInforme{"SALIDA_Rechazada",
                    [](Cliente& p) {
                      // The valid 6 sets the shadow; the two calls after it are out of range and
                      // must not alter it. If 256 were cut to its low byte, the shadow would
                      // become 0.
                      p.SALIDA(6);
                      p.SALIDA(256);
                      p.CONECTA(9);
                    },
                    6,
                    "DIPP",
                    {1, 1, 0, 0},
                    {0, 1, 1, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<CasoInforme>& i) { return std::string(i.param.nombre); });

}  // namespace
