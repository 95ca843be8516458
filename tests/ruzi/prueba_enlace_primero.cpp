// SPDX-License-Identifier: MIT
// The binding made for the first time by one of the program's own steps, on both threads
// at once, inside steps that hold cerrojo_tablero, and released at exit: the binding must
// never wait for that lock (under the thread sanitizer a reversed order is reported at exit).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ordenes.h"
#include "tablero_prueba.h"
#include "vigilante.h"

namespace {

TEST(EnlacePrimero, ElVigilanteYUnaOrdenEnlazanALaVez) {
  tablero_propio("enlace_primero");  // no LoadIODLL here: the steps bind
  tablero_modelo(false);
  tablero_poner_entradas(1);
  ASSERT_EQ(io_cargas_realizadas(), 0);
  vigilante_periodo_pruebas(1);
  hilo_vigilante = CreateThread(nullptr, 0, Comprobar_Sensor, nullptr, 0, nullptr);
  ASSERT_NE(hilo_vigilante, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (int32_t i = 0; i < 50; ++i) {
    orden_control(nullptr, 1 + (i % 9), 1, false);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  vigilante_detener();
  EXPECT_EQ(io_cargas_realizadas(), 1);
  EstadoGrua e = estado_actual();
  EXPECT_EQ(tablero_salidas(), e.m1 + e.m2 + e.m3);
}

}  // namespace
