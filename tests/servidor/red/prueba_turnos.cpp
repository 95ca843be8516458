// Turns: one driver, the queue in order, the outputs off before every next turn.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "protocolo_flujo.h"
#include "turnos_red.h"

namespace {

std::atomic<int> apagados{0};
void contar_apagado() { ++apagados; }

class Turnos : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whatever an earlier case left: everyone out.
    for (int id = 1; id < 200; ++id) turnos_dejar(id);
    turnos_configurar(3, 0, contar_apagado);
    apagados = 0;
  }
};

TEST_F(Turnos, EnOrdenConLasSalidasApagadasEntreTurnos) {
  ASSERT_TRUE(turnos_pedir(1, "a", false));
  ASSERT_TRUE(turnos_pedir(2, "b", false));
  ASSERT_TRUE(turnos_pedir(3, "c", false));
  EXPECT_EQ(turnos_lugar(1, 0), -1);
  EXPECT_EQ(turnos_lugar(2, 0), 1);
  EXPECT_EQ(turnos_lugar(3, 0), 2);
  EstadoTurnos e = turnos_estado();
  EXPECT_EQ(e.conductor, "a");
  ASSERT_EQ(e.cola.size(), 2u);
  EXPECT_EQ(e.cola[0], "b");
  turnos_dejar(1);
  EXPECT_EQ(apagados, 1);
  EXPECT_EQ(turnos_lugar(2, 0), -1);
  EXPECT_EQ(turnos_lugar(3, 0), 1);
  turnos_dejar(3);  // leaves the queue: nobody's outputs to switch off
  EXPECT_EQ(apagados, 1);
  EXPECT_EQ(turnos_lugar(3, 0), -2);
  turnos_dejar(2);
  EXPECT_EQ(apagados, 2);
  EXPECT_EQ(turnos_estado().conductor, "");
}

TEST_F(Turnos, LaColaTieneLimiteYNadieEntraDosVeces) {
  ASSERT_TRUE(turnos_pedir(1, "a", false));  // drives
  ASSERT_TRUE(turnos_pedir(2, "b", false));
  ASSERT_TRUE(turnos_pedir(3, "c", false));
  ASSERT_TRUE(turnos_pedir(4, "d", false));
  EXPECT_FALSE(turnos_pedir(5, "e", false));  // three wait already
  EXPECT_FALSE(turnos_pedir(2, "b", false));
  EXPECT_FALSE(turnos_pedir(1, "a", false));
  EXPECT_TRUE(turnos_pedir(6, "teacher", true));  // the teacher is never turned away
}

TEST_F(Turnos, ElDocentePasaPrimeroYTerminaElTurno) {
  ASSERT_TRUE(turnos_pedir(1, "a", false));
  ASSERT_TRUE(turnos_pedir(2, "b", false));
  int32_t motivo = -1;
  EXPECT_FALSE(turnos_terminado(1, &motivo));
  ASSERT_TRUE(turnos_pedir(9, "teacher", true));
  EXPECT_EQ(turnos_lugar(9, 0), 1);  // right after the driver under way
  EXPECT_EQ(turnos_lugar(2, 0), 2);
  EXPECT_TRUE(turnos_terminado(1, &motivo));
  EXPECT_EQ(motivo, FLUJO_FIN_DOCENTE);
  turnos_dejar(1);
  EXPECT_EQ(turnos_lugar(9, 0), -1);
  EXPECT_FALSE(turnos_terminado(9, &motivo));
}

TEST_F(Turnos, LaParadaApagaEnseguidaYElTiempoTermina) {
  ASSERT_TRUE(turnos_pedir(1, "a", false));
  turnos_parar();
  EXPECT_EQ(apagados, 1);  // at once, before the driver has even noticed
  int32_t motivo = -1;
  EXPECT_TRUE(turnos_terminado(1, &motivo));
  EXPECT_EQ(motivo, FLUJO_FIN_PARADA);
  turnos_dejar(1);
  turnos_poner_segundos(1);
  ASSERT_TRUE(turnos_pedir(2, "b", false));
  EXPECT_FALSE(turnos_terminado(2, &motivo));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_TRUE(turnos_terminado(2, &motivo));
  EXPECT_EQ(motivo, FLUJO_FIN_TIEMPO);
  turnos_dejar(2);
  turnos_poner_segundos(0);
}

TEST_F(Turnos, QuienEsperaSeEnteraDelCambio) {
  ASSERT_TRUE(turnos_pedir(1, "a", false));
  ASSERT_TRUE(turnos_pedir(2, "b", false));
  std::thread t([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    turnos_dejar(1);
  });
  EXPECT_EQ(turnos_lugar(2, 10000), -1);  // woken by the change, long before 10 s
  t.join();
  turnos_dejar(2);
}

}  // namespace
