// SPDX-License-Identifier: MIT
// The io library's stream client on tls:// in this process: it waits its turn saying its
// place, drives, and hears the end of its turn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "apoyo_red.h"
#include "apoyo_tablero.h"
#include "cliente_flujo.h"
#include "protocolo_flujo.h"
#include "tablero.h"

namespace {

TEST(ClienteFlujoTls, EsperaSuTurnoConduceYSeEnteraDelFin) {
  tablero_para_prueba();
  ServidorRed srv;
  ASSERT_TRUE(arrancar_servidor(srv, {"--tokens", "2", "--tokens-file",
                                      carpeta_temporal() + "/alumnos"}));
  setenv("XDG_CONFIG_HOME", carpeta_temporal().c_str(), 1);
  setenv("IO_BOARD_TOKEN", srv.fichas[1].c_str(), 1);
  ClienteCrudo a;
  ASSERT_TRUE(a.conectar(srv.puerto));
  ASSERT_EQ(a.entrar(srv.fichas[0]).tipo, FLUJO_ACEPTADO);
  std::string destino = "tls://127.0.0.1:" + std::to_string(srv.puerto);
  ASSERT_TRUE(flujo_elegir(destino.c_str()));
  std::thread espera([] {
    flujo_escribir(890, 7);  // opens the session: waits in the queue
    flujo_escribir(888, 0x0C);
    EXPECT_EQ(flujo_leer(888), 0x0C);
  });
  std::this_thread::sleep_for(
      std::chrono::milliseconds(1500));  // it waits, past the 1 s answer time
  a.enviar(FLUJO_ADIOS, {FLUJO_ADIOS_FIN});
  a.cerrar();
  espera.join();
  std::string m = flujo_mensajes();
  EXPECT_NE(m.find("waiting: 1 ahead of you"), std::string::npos) << m;
  EXPECT_EQ(m.find("not there"), std::string::npos) << m;
  EXPECT_EQ(tablero_salidas(), 0x0C);
  // The teacher ends the turn: the next access hears it, and the board is absent after.
  ClienteCrudo docente;
  ASSERT_TRUE(docente.conectar(srv.puerto));
  docente.recibir();
  docente.enviar(FLUJO_FICHA,
                 std::vector<uint8_t>(srv.ficha_docente.begin(), srv.ficha_docente.end()));
  docente.enviar(FLUJO_ORDEN, {FLUJO_ORDEN_TERMINAR});
  EXPECT_TRUE(esperar_salidas(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(flujo_leer(889), FLUJO_ESTADO_AUSENTE);
  m = flujo_mensajes();
  EXPECT_NE(m.find("your turn on the board at " + destino + " is over: the teacher ended it"),
            std::string::npos)
      << m;
  flujo_escribir(888, 0xFF);  // does nothing now
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(tablero_salidas(), 0);
  flujo_cerrar();
  parar_servidor(srv);
}

}  // namespace
