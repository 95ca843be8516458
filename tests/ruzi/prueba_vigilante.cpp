// SPDX-License-Identifier: MIT
// The watcher thread on the simulated board: its register traffic per cycle, its
// reactions, its stop, and its guarding against the other thread's output updates.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "estado_grua.h"
#include "hilos.h"
#include "ordenes.h"
#include "tablero_prueba.h"
#include "vigilante.h"

namespace {

bool esperar(const std::function<bool()>& cond, int32_t ms = 5000) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < fin) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

// Digital-input reads (control 3, read, control 1, read) since `desde`.
int32_t lecturas(uint32_t desde) {
  int32_t n = 0;
  for (const AccesoPuerto& a : accesos_desde(desde))
    if (a.escritura && a.puerto == 890 && a.valor == 3) ++n;
  return n;
}

class Vigilante : public testing::Test {
 protected:
  void SetUp() override {
    tablero_limpio("vigilante");
    vigilante_periodo_pruebas(10);
  }
  void TearDown() override {
    vigilante_detener();
    vigilante_periodo_pruebas(500);
  }
  void arrancar() {
    hilo_vigilante = CreateThread(nullptr, 0, Comprobar_Sensor, nullptr, 0, nullptr);
    ASSERT_NE(hilo_vigilante, nullptr);
  }
};

TEST_F(Vigilante, UnCicloLeeLasEntradasYEscribeLaReaccionSinIntercalar) {
  poner_estado({2, 4, 0, 0});
  tablero_poner_entradas(1);
  arrancar();
  ASSERT_TRUE(esperar([] { return !datos_escritos(0).empty(); }));
  vigilante_detener();
  std::vector<AccesoPuerto> t = accesos_desde(0);
  ASSERT_GE(t.size(), 6u);
  struct Paso {
    int32_t puerto, escritura, valor;  // valor -1: any (a read)
  } primer_ciclo[] = {{890, 1, 3},  {889, 0, -1}, {890, 1, 1},
                      {889, 0, -1}, {890, 1, 7},  {888, 1, 4}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(t[i].puerto, primer_ciclo[i].puerto) << i;
    EXPECT_EQ(t[i].escritura, primer_ciclo[i].escritura) << i;
    if (primer_ciclo[i].valor >= 0) {
      EXPECT_EQ(t[i].valor, primer_ciclo[i].valor) << i;
    }
  }
  EXPECT_EQ(estado_actual(), (EstadoGrua{0, 4, 0, 0}));
  EXPECT_EQ(tablero_salidas(), 4);
}

TEST_F(Vigilante, EnAutomaticoInvierteYReescribeCadaCiclo) {
  poner_estado({0, 0, 0, 1});
  tablero_poner_entradas(1);
  arrancar();
  ASSERT_TRUE(esperar([] { return datos_escritos(0).size() >= 3; }));
  vigilante_detener();
  for (int32_t b : datos_escritos(0)) EXPECT_EQ(b, 2);
  EXPECT_EQ(estado_actual(), (EstadoGrua{2, 0, 0, 1}));
}

TEST_F(Vigilante, SinClaveNoEscribeNada) {
  for (uint8_t entrada : {0, 3, 12, 48, 21, 64, 65, 255}) {
    poner_estado({1, 8, 32, 1});
    tablero_poner_entradas(entrada);
    uint32_t desde = tablero_ultimo_orden();
    arrancar();
    ASSERT_TRUE(esperar([&] { return lecturas(desde) >= 3; }));
    vigilante_detener();
    EXPECT_TRUE(datos_escritos(desde).empty()) << "entrada " << int(entrada);
    EXPECT_EQ(estado_actual(), (EstadoGrua{1, 8, 32, 1}));
  }
}

// A stop request ends the wait at once: with an hour's period this returns only if so.
TEST_F(Vigilante, ParadaTerminaLaEsperaEnSeguida) {
  vigilante_periodo_pruebas(3600 * 1000);
  uint32_t desde = tablero_ultimo_orden();
  arrancar();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  vigilante_detener();
  EXPECT_EQ(hilo_vigilante, nullptr);
  EXPECT_EQ(tablero_ultimo_orden(), desde);
}

// What "Salir" relies on: once stopped, the watcher writes nothing, so the 0 stays last
// even while a limit keeps asking for motors in automatic mode.
TEST_F(Vigilante, TrasPararElCeroEsLoUltimo) {
  poner_estado({1, 4, 16, 1});
  tablero_poner_entradas(1);
  arrancar();
  ASSERT_TRUE(esperar([] { return !datos_escritos(0).empty(); }));
  vigilante_detener();
  uint32_t desde = tablero_ultimo_orden();
  apagar_salidas();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // ten periods
  EXPECT_EQ(datos_escritos(desde), std::vector<int32_t>{0});
  EXPECT_EQ(tablero_ultimo_orden(), desde + 2);
  EXPECT_EQ(tablero_salidas(), 0);
}

// Commands on one thread, reactions on the other: every sequence whole on the port, and
// the board ends with the crane state as it is.
TEST_F(Vigilante, OrdenesYReaccionesNoSeMezclan) {
  vigilante_periodo_pruebas(1);
  arrancar();
  // Until the watcher has had its share of cycles in between.
  for (int32_t i = 0; i < 5000 && lecturas(0) < 40; ++i) {
    tablero_poner_entradas(static_cast<uint8_t>((i % 3) == 0 ? 1 : (i % 3) == 1 ? 32 : 0));
    orden_control(nullptr, 1 + (i % 9), i % 2, false);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_GE(lecturas(0), 40);
  vigilante_detener();
  EstadoGrua e = estado_actual();
  EXPECT_EQ(tablero_salidas(), e.m1 + e.m2 + e.m3);
  std::vector<AccesoPuerto> t = accesos_desde(0);
  for (size_t i = 0; i < t.size(); ++i) {
    const AccesoPuerto& a = t[i];
    if (!a.escritura || a.puerto != 890) continue;
    SCOPED_TRACE(testing::Message() << "acceso " << i);
    if (a.valor == 7) {
      ASSERT_LT(i + 1, t.size());
      EXPECT_EQ(t[i + 1].puerto, 888);
      EXPECT_EQ(t[i + 1].escritura, 1);
      EXPECT_LE(t[i + 1].valor, 42);
    } else if (a.valor == 3) {
      ASSERT_LT(i + 3, t.size());
      EXPECT_EQ(t[i + 1].puerto, 889);
      EXPECT_EQ(t[i + 2].puerto, 890);
      EXPECT_EQ(t[i + 2].valor, 1);
      EXPECT_EQ(t[i + 3].puerto, 889);
    }
  }
}

// A watcher stuck in a board operation (here: waiting for the board lock that this
// thread holds) is not waited for without end: the stop gives up within its bound and
// says so; once the operation ends, the watcher stops by itself.
TEST_F(Vigilante, UnVigilanteAtascadoNoRetieneLaParadaMasDeSuPlazo) {
  arrancar();
  std::chrono::steady_clock::time_point t0;
  bool detenido = true;
  {
    GuardaTablero g(cerrojo_tablero);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the watcher is waiting now
    t0 = std::chrono::steady_clock::now();
    detenido = vigilante_detener();
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  t0)
                .count();
  EXPECT_FALSE(detenido);
  EXPECT_GE(ms, VIGILANTE_PLAZO_MS);
  EXPECT_LT(ms, 20 * VIGILANTE_PLAZO_MS) << "a bound, generous for loaded machines";
  ASSERT_NE(hilo_vigilante, nullptr);
  EXPECT_TRUE(esperar([] { return WaitForSingleObject(hilo_vigilante, 0) == WAIT_OBJECT_0; }));
  EXPECT_TRUE(vigilante_detener());
  EXPECT_EQ(hilo_vigilante, nullptr);
}

}  // namespace

namespace {

// exit() while the watcher waits between two cycles (FLTK's own X error handler ends a
// program so): the exit list must not wait for the watcher, whatever it destroys.
TEST(VigilanteAlSalir, ExitConElVigilanteEsperandoTermina) {
  tablero_limpio("vigilante_salir");
  pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    vigilante_periodo_pruebas(60000);  // in its wait the whole time
    hilo_vigilante = CreateThread(nullptr, 0, Comprobar_Sensor, nullptr, 0, nullptr);
    if (!hilo_vigilante) _exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::exit(7);
  }
  int estado = 0;
  bool terminado = esperar([&] { return waitpid(hijo, &estado, WNOHANG) == hijo; }, 10000);
  if (!terminado) {
    kill(hijo, SIGKILL);
    waitpid(hijo, &estado, 0);
  }
  ASSERT_TRUE(terminado) << "exit() waited for the watcher";
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 7) << estado;
}

}  // namespace
