// SPDX-License-Identifier: MIT
// Input, analog and timing primitives as a client sees them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "cliente.h"

namespace {

// Drives the digital inputs, analog channels and timed waits of the client `p` against a test
// board whose inputs the tests set themselves. A typical test sets the inputs, takes a mark with
// `marca()`, calls a primitive, then compares both its result and the exact port accesses since
// the mark. Two kinds of test need a second process: one where a child changes an input while the
// parent waits, and one where the child itself waits and is killed. The board state must therefore
// be shared across `fork`.
typedef std::vector<std::string> Traza;

struct CasoLinea {
  uint8_t entradas;
  int32_t n;
  int32_t esperado;
};
// Found by googletest through the parameter's type. The cast to int matters because a uint8_t
// would be streamed as a character.
void PrintTo(const CasoLinea& c, std::ostream* os) {
  *os << "inputs " << int(c.entradas) << ", n " << c.n << " -> " << c.esperado;
}

class Lineas : public PruebaCliente, public ::testing::WithParamInterface<CasoLinea> {};

// SD and entrada: one digital-input read each, whatever n is.
TEST_P(Lineas, SDyEntradaDanLoMismo) {
  const CasoLinea& c = GetParam();
  tablero_poner_entradas(c.entradas);
  uint32_t desde = marca();
  EXPECT_EQ(p.SD(c.n), c.esperado);
  EXPECT_EQ(accesos_desde(desde), lectura_digital());
  // A new mark keeps the accesses of SD out of the trace expected from entrada.
  desde = marca();
  EXPECT_EQ(p.entrada(c.n), c.esperado);
  EXPECT_EQ(accesos_desde(desde), lectura_digital());
}

// The large values catch a shift count that wraps at 32: with 0xFF, n = 33 would land on bit 0 and
// give 1 instead of 0. INT32_MIN catches an n - 1 that overflows.
INSTANTIATE_TEST_SUITE_P(
    Primitivas, Lineas,
    ::testing::Values(CasoLinea{0x81, 1, 1}, CasoLinea{0x81, 2, 0}, CasoLinea{0x81, 8, 1},
                      CasoLinea{0x81, 7, 0}, CasoLinea{0x00, 0, 1}, CasoLinea{0x00, -5, 1},
                      CasoLinea{0x00, INT32_MIN, 1}, CasoLinea{0xFF, 0, 1}, CasoLinea{0xFF, 8, 1},
                      CasoLinea{0xFF, 9, 0}, CasoLinea{0xFF, 31, 0}, CasoLinea{0xFF, 32, 0},
                      CasoLinea{0xFF, 33, 0}, CasoLinea{0xFF, 64, 0}, CasoLinea{0xFF, INT32_MAX, 0},
                      CasoLinea{0x00, 8, 0}, CasoLinea{0x10, 5, 1}));

class Entradas : public PruebaCliente {};

TEST_F(Entradas, Entradas1y8DanVE_INT129ySD_INT) {
  tablero_poner_entrada(1, true);
  tablero_poner_entrada(8, true);
  uint32_t desde = marca();
  EXPECT_EQ(p.VE_INT(), 129);
  EXPECT_EQ(accesos_desde(desde), lectura_digital());
  // The 7s show that zeros are really written, and the ninth element shows that SD_INT stops after
  // eight.
  int32_t marcas[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  desde = marca();
  p.SD_INT(marcas);
  EXPECT_EQ(accesos_desde(desde), lectura_digital()) << "all eight from one read";
  const int32_t esperadas[9] = {1, 0, 0, 0, 0, 0, 0, 1, 7};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(marcas[i], esperadas[i]) << i;
  EXPECT_EQ(p.SD(8), 1);
  EXPECT_EQ(p.SD(2), 0);
}

TEST_F(Entradas, EsperaYaCumplidaHaceUnaSolaLectura) {
  tablero_poner_entradas(0x04);
  uint32_t desde = marca();
  p.EsperaOn(3);
  EXPECT_EQ(accesos_desde(desde), lectura_digital());
  desde = marca();
  p.EsperaOff(2);
  EXPECT_EQ(accesos_desde(desde), lectura_digital());
}

// Another process changes the input while we wait; the wait ends at the first read that
// shows it.
void esperar_cambio(Cliente& p, bool on, int32_t n) {
  // Start with every line opposite to the awaited state, so that only the child's change can end
  // the wait.
  tablero_poner_entradas(on ? 0x00 : 0xFF);
  pid_t otro = fork();
  ASSERT_GE(otro, 0);
  if (otro == 0) {
    // The delay lets the parent enter the wait first. The parent's clock starts after the fork, so
    // the check below asks for 0.15 s rather than the full 0.2 s.
    usleep(200 * 1000);
    tablero_poner_entrada(n, on);
    // `_exit` keeps the child from running the parent's exit handlers or the rest of the test
    // program.
    _exit(0);
  }
  auto t0 = std::chrono::steady_clock::now();
  uint32_t desde = tablero_ultimo_orden();
  if (on)
    p.EsperaOn(n);
  else
    p.EsperaOff(n);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  int estado = 0;
  ASSERT_EQ(waitpid(otro, &estado, 0), otro);
  EXPECT_GE(s, 0.15) << "returned before the input changed";
  // One digital read is four accesses, as the final check of this helper relies on, so more than
  // four means at least a second read.
  EXPECT_GT(tablero_ultimo_orden() - desde, 4u) << "polled more than once";
  EXPECT_EQ(tablero_entradas() & (1 << (n - 1)), on ? (1 << (n - 1)) : 0);
  // The last accesses are one whole digital-input read.
  uint32_t ultimo = tablero_ultimo_orden();
  EXPECT_EQ(accesos_desde(ultimo - 4), lectura_digital());
}

TEST_F(Entradas, EsperaOnTerminaCuandoOtroProcesoActivaLaEntrada) { esperar_cambio(p, true, 6); }
TEST_F(Entradas, EsperaOffTerminaCuandoOtroProcesoLaDesactiva) { esperar_cambio(p, false, 3); }

class Analogicas : public PruebaCliente {};

// The argument is a bit mask, while the board helper takes a channel number: channel 3 is mask 1
// << 2 = 4. Values outside the range tested here, 0 and 5, give 0 without touching the port.
TEST_F(Analogicas, LeeanalogicaUsaElCanalComoMascara) {
  tablero_poner_analogica(1, 200);
  tablero_poner_analogica(3, 77);
  uint32_t desde = marca();
  EXPECT_EQ(p.leeanalogica(1), 200);
  EXPECT_EQ(accesos_desde(desde), lectura_analogica(1));
  desde = marca();
  EXPECT_EQ(p.leeanalogica(4), 77) << "4 is the mask of channel 3, as SAY";
  EXPECT_EQ(accesos_desde(desde), lectura_analogica(4));
  desde = marca();
  p.leeanalogica(3);  // what the board converts for mask 3 is its own matter
  EXPECT_EQ(accesos_desde(desde), lectura_analogica(3));
  for (int32_t n : {0, 5}) {
    desde = marca();
    EXPECT_EQ(p.leeanalogica(n), 0);
    EXPECT_EQ(accesos_desde(desde), Traza{});
  }
}

TEST_F(Analogicas, VoltiosPorCanalYSA_INTEnOrdenDeMascaras) {
  // Raw values on both sides of a volt boundary. The results fit the whole part of raw * 5 / 256:
  // 51 gives 0.996, so 0, and 52 gives 1.02, so 1. Dividing by 51 instead would turn 51 into 1 and
  // 255 into 5.
  const uint8_t crudo[4] = {51, 52, 154, 205};
  const int32_t voltios[4] = {0, 1, 3, 4};
  for (int c = 0; c < 4; ++c) tablero_poner_analogica(c + 1, crudo[c]);
  uint32_t desde = marca();
  EXPECT_EQ(p.SAW(), 0);
  EXPECT_EQ(p.SAX(), 1);
  EXPECT_EQ(p.SAY(), 3);
  EXPECT_EQ(p.SAZ(), 4);
  EXPECT_EQ(accesos_desde(desde), lectura_analogica(1) + lectura_analogica(2) +
                                      lectura_analogica(4) + lectura_analogica(8));
  int32_t v[5] = {9, 9, 9, 9, 9};
  desde = marca();
  p.SA_INT(v);
  EXPECT_EQ(accesos_desde(desde), lectura_analogica(1) + lectura_analogica(2) +
                                      lectura_analogica(4) + lectura_analogica(8));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], voltios[i]) << i;
  EXPECT_EQ(v[4], 9);
  EXPECT_EQ(p.VS_INT(), 0) << "an analog read leaves the shadow alone";
}

TEST_F(Analogicas, Crudo255SonCuatroVoltios) {
  for (int c = 1; c <= 4; ++c) tablero_poner_analogica(c, 255);
  EXPECT_EQ(p.SAW(), 4);
  EXPECT_EQ(p.SAX(), 4);
  EXPECT_EQ(p.SAY(), 4);
  EXPECT_EQ(p.SAZ(), 4);
  int32_t v[4] = {};
  p.SA_INT(v);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], 4) << i;
  EXPECT_EQ(p.leeanalogica(1), 255);
  EXPECT_EQ(p.leeanalogica(2), 255);
}

class Segundos : public PruebaCliente {};

double medir(Cliente& p, float t) {
  auto t0 = std::chrono::steady_clock::now();
  p.segundos(t);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The time is cut to whole seconds, not rounded: 0.99 waits 0 s and 1.9 waits 1 s. The upper
// limits sit below the uncut times, so a wait that kept the fraction would fail.
TEST_F(Segundos, LaFraccionSePierde) {
  EXPECT_LT(medir(p, 0.5f), 0.4);
  EXPECT_LT(medir(p, 0.99f), 0.4);
  double s = medir(p, 1.9f);
  EXPECT_GE(s, 0.9);
  EXPECT_LT(s, 1.8);
}

TEST_F(Segundos, NegativoONaNNoEsperan) {
  // NaN, infinity and -1e30 have no int32_t value, and converting them directly is undefined in
  // C++.
  for (float t : {-1.0f, -2.9f, -1e30f, -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()})
    EXPECT_LT(medir(p, t), 0.4) << t;
}

// A time beyond any 32-bit count of seconds still waits (bounded, not wrapped negative).
TEST_F(Segundos, EnormeSigueEsperando) {
  // 3e9 is above 2147483647; wrapped to 32 signed bits it would be -1294967296 and would not wait
  // at all.
  for (float t : {3e9f, 1e30f, std::numeric_limits<float>::infinity()}) {
    pid_t hijo = fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      p.segundos(t);
      _exit(0);
    }
    usleep(300 * 1000);
    int estado = 0;
    // With WNOHANG, 0 means the child is still running, that is, still waiting. It is then killed,
    // and the second waitpid reaps it so that no zombie is left.
    EXPECT_EQ(waitpid(hijo, &estado, WNOHANG), 0) << t << " returned at once";
    kill(hijo, SIGKILL);
    waitpid(hijo, &estado, 0);
  }
}

}  // namespace
