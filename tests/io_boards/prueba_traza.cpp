// The trace ring: order, bounds, clearing, and one board for several processes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "apoyo_tablero.h"

namespace {

// Drives the board's access trace through its public calls: a test notes the last order number,
// makes port reads or writes, then fetches the accesses after that number and compares order, port
// and value. The numbering is shared by every process on the same board and goes on across a
// clearing, so the checks are relative to the noted number instead of fixed ones.
class Traza : public testing::Test {
 protected:
  void SetUp() override { tablero_para_prueba(); }
};

TEST_F(Traza, CadaAccesoConSuNumeroEnOrden) {
  uint32_t antes = tablero_ultimo_orden();
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x1F);
  uint8_t leido = tablero_leer(889);
  EXPECT_EQ(tablero_ultimo_orden(), antes + 3);
  std::vector<AccesoPuerto> t = traza_desde(antes);
  ASSERT_EQ(t.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(t[i].orden, antes + 1 + i);
  EXPECT_EQ(traza_texto(antes), "W890:7 W888:31 R889:" + std::to_string(leido));
  // The starting number itself is left out: after antes + 2 only access antes + 3, the read,
  // remains.
  EXPECT_EQ(traza_texto(antes + 2), "R889:" + std::to_string(leido));
  // Reading the board's side is no access.
  tablero_salidas();
  tablero_entradas();
  tablero_registro(889);
  EXPECT_EQ(tablero_ultimo_orden(), antes + 3);
}

TEST_F(Traza, LimpiarVaciaSinReiniciarLaNumeracion) {
  tablero_escribir(888, 1);
  uint32_t n = tablero_ultimo_orden();
  tablero_limpiar_traza();
  EXPECT_EQ(traza_texto(), "");
  EXPECT_EQ(tablero_ultimo_orden(), n);
  tablero_escribir(888, 2);
  // Asking from 0 returns everything still held, so a single entry proves that the write before
  // the clearing is gone.
  std::vector<AccesoPuerto> t = traza_desde(0);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].orden, n + 1);
}

TEST_F(Traza, ElAnilloGuardaLosMasNuevos) {
  // A hundred writes more than fit, so the oldest hundred are overwritten: the first entry left
  // has k = 100 and order antes + 101.
  const uint32_t total = TABLERO_TRAZA_CAPACIDAD + 100;
  uint32_t antes = tablero_ultimo_orden();
  for (uint32_t i = 0; i < total; ++i) tablero_escribir(888, static_cast<uint8_t>(i));
  std::vector<AccesoPuerto> t = traza_desde(0);
  ASSERT_EQ(t.size(), TABLERO_TRAZA_CAPACIDAD);
  for (uint32_t i = 0; i < t.size(); ++i) {
    uint32_t k = 100 + i;  // the k-th write of this test
    ASSERT_EQ(t[i].orden, antes + 1 + k);
    // The value written was the counter's low byte, so k = 300 must read back as 44.
    ASSERT_EQ(t[i].valor, static_cast<uint8_t>(k));
  }
  AccesoPuerto pocos[5];
  // A buffer smaller than the trace gets the oldest accesses after the given number, not the
  // newest ones. Number antes + 201 is still held, because the ring now starts at antes + 101.
  ASSERT_EQ(tablero_traza(pocos, 5, antes + 200), 5u);
  EXPECT_EQ(pocos[0].orden, antes + 201);
  EXPECT_EQ(pocos[4].orden, antes + 205);
  EXPECT_EQ(tablero_traza(pocos, 5, tablero_ultimo_orden()), 0u);
  EXPECT_EQ(tablero_traza(nullptr, 5, 0), 0u);
}

// Two helper processes and this one write flat out at once: every access gets its own
// number and none is lost.
TEST_F(Traza, TresProcesosALaVezUnaSolaNumeracion) {
  const int N = 5000;
  tablero_limpiar_traza();
  uint32_t antes = tablero_ultimo_orden();
  Proceso a = lanzar({AYUDANTE, "escribir", "900", std::to_string(N), "2"});
  Proceso b = lanzar({AYUDANTE, "escribir", "901", std::to_string(N), "3"});
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  // Each helper says it is ready on its analog channel; input 8 starts all.
  for (int i = 0; i < 5000 && (tablero_analogica(2) != 1 || tablero_analogica(3) != 1); ++i) usleep(1000);
  ASSERT_EQ(tablero_analogica(2), 1);
  ASSERT_EQ(tablero_analogica(3), 1);
  tablero_poner_entrada(8, true);
  for (int i = 0; i < N; ++i) tablero_escribir(902, static_cast<uint8_t>(i));
  EXPECT_EQ(esperar(a).codigo, 0);
  EXPECT_EQ(esperar(b).codigo, 0);

  std::vector<AccesoPuerto> t = traza_desde(antes);
  // Holds only if the ring has room for all 15000 accesses.
  ASSERT_EQ(t.size(), 3u * N);
  int cuenta[3] = {0, 0, 0};
  bool mezclados = false;
  for (size_t i = 0; i < t.size(); ++i) {
    ASSERT_EQ(t[i].orden, antes + 1 + i);
    int p = t[i].puerto - 900;
    ASSERT_TRUE(p >= 0 && p < 3) << t[i].puerto;
    // The count so far is also the next value expected from that writer; it wraps, so the 257th
    // write must carry 0 again.
    ASSERT_EQ(t[i].valor, static_cast<uint8_t>(cuenta[p])) << "port " << t[i].puerto;  // each in its own order
    ++cuenta[p];
    if (i && t[i].puerto != t[i - 1].puerto) mezclados = true;
  }
  EXPECT_EQ(cuenta[0], N);
  EXPECT_EQ(cuenta[1], N);
  EXPECT_EQ(cuenta[2], N);
  EXPECT_TRUE(mezclados) << "the three writers never overlapped";
}

TEST_F(Traza, OtroProcesoVeLoQueEsteEscribio) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x5A);
  Resultado r = correr({HERRAMIENTA, "get", "outputs"});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, "90\n");
  r = correr({AYUDANTE, "leer", "888"});
  EXPECT_EQ(r.salida, "90\n");
  // One less than the last number selects just the newest access, here the one made by the helper
  // process.
  EXPECT_EQ(traza_texto(tablero_ultimo_orden() - 1), "R888:90");  // its read is in our trace
}

}  // namespace
