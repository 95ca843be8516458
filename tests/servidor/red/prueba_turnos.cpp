// SPDX-License-Identifier: MIT
// Turns: one driver, the queue in order, the outputs off before every next turn.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "protocolo_flujo.h"
#include "turnos_red.h"

namespace {

std::atomic<int> apagados{0};
void contar_apagado() { ++apagados; }

// A client with a token of its own named `nombre`.
bool pedir(int32_t id, const std::string& nombre, bool docente) {
  return turnos_pedir(id, nombre, nombre, false, docente) == TURNO_DADO;
}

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
  ASSERT_TRUE(pedir(1, "a", false));
  ASSERT_TRUE(pedir(2, "b", false));
  ASSERT_TRUE(pedir(3, "c", false));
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
  ASSERT_TRUE(pedir(1, "a", false));  // drives
  ASSERT_TRUE(pedir(2, "b", false));
  ASSERT_TRUE(pedir(3, "c", false));
  ASSERT_TRUE(pedir(4, "d", false));
  EXPECT_FALSE(pedir(5, "e", false));  // three wait already
  EXPECT_FALSE(pedir(2, "b", false));
  EXPECT_FALSE(pedir(1, "a", false));
  EXPECT_TRUE(pedir(6, "teacher", true));  // the teacher is never turned away
}

// A student's token holds one place, waiting or driving; the class code half the queue at
// most; the teacher is let in whatever the queue holds.
TEST_F(Turnos, UnaFichaUnLugarYElCodigoLaMitad) {
  turnos_configurar(4, 0, contar_apagado);
  EXPECT_EQ(turnos_pedir(1, "s1#1", "s1", false, false), TURNO_DADO);  // drives
  EXPECT_EQ(turnos_pedir(2, "s1#2", "s1", false, false), TURNO_REPETIDO);
  EXPECT_EQ(turnos_pedir(3, "s2#3", "s2", false, false), TURNO_DADO);
  EXPECT_EQ(turnos_pedir(4, "s2#4", "s2", false, false), TURNO_REPETIDO);
  EXPECT_EQ(turnos_pedir(10, "class#10", "class", true, false), TURNO_DADO);
  EXPECT_EQ(turnos_pedir(11, "class#11", "class", true, false), TURNO_DADO);
  EXPECT_EQ(turnos_pedir(12, "class#12", "class", true, false), TURNO_LLENO);  // 2 of 4 already
  EXPECT_EQ(turnos_pedir(13, "s3#13", "s3", false, false), TURNO_DADO);
  EXPECT_EQ(turnos_esperando(), 4);
  EXPECT_EQ(turnos_pedir(14, "s4#14", "s4", false, false), TURNO_LLENO);
  EXPECT_EQ(turnos_pedir(20, "teacher", "teacher", false, true), TURNO_DADO);
  turnos_dejar(1);
  turnos_dejar(20);  // the teacher's turn came next, and goes: s2 drives, 3 wait
  EXPECT_EQ(turnos_pedir(5, "s1#5", "s1", false, false), TURNO_DADO);  // its place is free again
  EXPECT_EQ(turnos_pedir(6, "s2#6", "s2", false, false), TURNO_REPETIDO);  // s2 drives
}

TEST_F(Turnos, ElDocentePasaPrimeroYTerminaElTurno) {
  ASSERT_TRUE(pedir(1, "a", false));
  ASSERT_TRUE(pedir(2, "b", false));
  int32_t motivo = -1;
  EXPECT_FALSE(turnos_terminado(1, &motivo));
  ASSERT_TRUE(pedir(9, "teacher", true));
  EXPECT_EQ(turnos_lugar(9, 0), 1);  // right after the driver under way
  EXPECT_EQ(turnos_lugar(2, 0), 2);
  EXPECT_TRUE(turnos_terminado(1, &motivo));
  EXPECT_EQ(motivo, FLUJO_FIN_DOCENTE);
  turnos_dejar(1);
  EXPECT_EQ(turnos_lugar(9, 0), -1);
  EXPECT_FALSE(turnos_terminado(9, &motivo));
}

TEST_F(Turnos, LaParadaApagaEnseguidaYElTiempoTermina) {
  ASSERT_TRUE(pedir(1, "a", false));
  turnos_parar();
  EXPECT_EQ(apagados, 1);  // at once, before the driver has even noticed
  int32_t motivo = -1;
  EXPECT_TRUE(turnos_terminado(1, &motivo));
  EXPECT_EQ(motivo, FLUJO_FIN_PARADA);
  turnos_dejar(1);
  turnos_poner_segundos(1);
  ASSERT_TRUE(pedir(2, "b", false));
  EXPECT_FALSE(turnos_terminado(2, &motivo));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_TRUE(turnos_terminado(2, &motivo));
  EXPECT_EQ(motivo, FLUJO_FIN_TIEMPO);
  turnos_dejar(2);
  turnos_poner_segundos(0);
}

TEST_F(Turnos, QuienEsperaSeEnteraDelCambio) {
  ASSERT_TRUE(pedir(1, "a", false));
  ASSERT_TRUE(pedir(2, "b", false));
  std::thread t([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    turnos_dejar(1);
  });
  EXPECT_EQ(turnos_lugar(2, 10000), -1);  // woken by the change, long before 10 s
  t.join();
  turnos_dejar(2);
}

}  // namespace
