// SPDX-License-Identifier: MIT
// The board panel seen from outside: started as a user starts it, on a board file of the
// test's own, looked at through its pixels and driven by pointer clicks. The test process
// is the "other process" on the board: what it writes the panel must show, what the
// panel's clicks do the test reads back from the board.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "disposicion.h"
#include "panel_en_prueba.h"
#ifdef TABLERO
#include "cliente_prueba.h"
#endif

namespace {

using namespace disposicion;

int32_t color_lampara(const Captura& c, int n) {
  return pixel(c, salida_centro_x(), salida_centro_y(n));
}
// Left of the switch's label, inside its round box.
int32_t color_interruptor(const Captura& c, int n) {
  return pixel(c, ENTRADA_X + 7, entrada_centro_y(n));
}

// The output byte as the lamps show it, or -1 when a lamp is neither colour.
int lamparas(const Captura& c) {
  int byte = 0;
  for (int n = 1; n <= 8; n++) {
    const int32_t col = color_lampara(c, n);
    if (parecido(col, COLOR_ENCENDIDA))
      byte |= 1 << (n - 1);
    else if (!parecido(col, COLOR_APAGADA))
      return -1;
  }
  return byte;
}

TEST_F(Panel, SaysWhichBoardFileItIsAttachedTo) {
  abrir_panel();
  EXPECT_EQ(nombre_de_ventana(ventana), "Panel del tablero: " + ruta);
}

TEST_F(Panel, ShowsOutputBytesAndInputsSetByAnotherProcess) {
  abrir_panel();
  ASSERT_TRUE(se_ve([](const Captura& c) { return lamparas(c) == 0; }));
  // The output-latch write as a client program makes it.
  for (uint8_t byte : {uint8_t(0xA5), uint8_t(0x5A), uint8_t(0x01), uint8_t(0x80)}) {
    tablero_escribir(890, 7);
    tablero_escribir(888, byte);
    EXPECT_TRUE(se_ve([byte](const Captura& c) { return lamparas(c) == byte; }))
        << "lamps do not show " << int(byte);
  }
  tablero_poner_entrada(3, true);
  EXPECT_TRUE(se_ve([](const Captura& c) {
    for (int n = 1; n <= 8; n++)
      if (!parecido(color_interruptor(c, n), n == 3 ? COLOR_ACTIVA : COLOR_INACTIVA)) return false;
    return true;
  }));
}

// A point on the jib of the top view, 60 px out (beyond the trolley at mid rail).
int32_t color_en_la_pluma(const Captura& c, double giro) {
  const double a = planta_grados(giro) * 3.14159265358979323846 / 180.0;
  return pixel(c, PLANTA_CX + int(std::lround(60 * std::cos(a))),
               PLANTA_CY - int(std::lround(60 * std::sin(a))));
}

TEST_F(Panel, DrawsTheJibWhereTheTurningAxisIs) {
  tablero_modelo(true);
  abrir_panel();
  for (float giro : {0.0f, 0.5f, 1.0f, 0.25f}) {
    tablero_poner_ejes({giro, 0.5f, 0.5f});
    EXPECT_TRUE(se_ve([giro](const Captura& c) {
      bool bien = parecido(color_en_la_pluma(c, giro), COLOR_PLUMA);
      for (float otro : {0.0f, 0.5f, 1.0f, 0.25f})
        if (otro != giro) bien = bien && !parecido(color_en_la_pluma(c, otro), COLOR_PLUMA);
      return bien;
    })) << "jib not drawn at turning "
        << giro;
  }
}

TEST_F(Panel, ClicksForceAndReleaseInputs) {
  tablero_modelo(true);
  tablero_poner_ejes({0.0f, 0.5f, 0.5f});  // at the left limit: the model holds input 1 on
  abrir_panel();
  ASSERT_TRUE(en_tablero([](const FotoTablero& f) { return f.entradas == 0x01; }));

  // Left click on a free input: held active.
  clic(ventana, entrada_centro_x(), entrada_centro_y(7));
  EXPECT_TRUE(en_tablero([](const FotoTablero& f) {
    return f.forzadas_mascara == 0x40 && f.forzadas_valor == 0x40 && f.entradas == 0x41;
  }));
  EXPECT_TRUE(se_ve([](const Captura& c) {
    return parecido(color_interruptor(c, 7), COLOR_FORZADA_ACTIVA) &&
           parecido(color_interruptor(c, 1), COLOR_ACTIVA);
  }));

  // Right click on the model's limit switch: held inactive although the crane is there.
  clic(ventana, entrada_centro_x(), entrada_centro_y(1), 3);
  EXPECT_TRUE(en_tablero([](const FotoTablero& f) {
    return f.forzadas_mascara == 0x41 && f.entradas == 0x40 && f.ejes.giro == 0.0f;
  }));
  EXPECT_TRUE(se_ve([](const Captura& c) {
    return parecido(color_interruptor(c, 1), COLOR_FORZADA_INACTIVA);
  }));

  // A left click on a held input lets it go: the model shows through again.
  clic(ventana, entrada_centro_x(), entrada_centro_y(1));
  clic(ventana, entrada_centro_x(), entrada_centro_y(7));
  EXPECT_TRUE(en_tablero([](const FotoTablero& f) {
    return f.forzadas_mascara == 0 && f.entradas == 0x01;
  }));
}

#ifdef TABLERO
// A served board (tablero servir on the panel's board file): what a client writes through
// the socket the panel shows; an input the panel's click holds the client reads.
TEST_F(Panel, ShowsAndDrivesTheBoardThatTableroServirServes) {
  char dir[] = "/tmp/panel-servido-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string sock = std::string(dir) + "/tablero.sock";
  const int servidor = lanzar({TABLERO, "servir", "--socket", sock});
  abrir_panel();
  ClientePrueba c;
  ASSERT_TRUE(cliente_conectar(&c, sock));
  ASSERT_TRUE(cliente_abrir(&c));
  ASSERT_TRUE(se_ve([](const Captura& k) { return lamparas(k) == 0; }));
  for (uint8_t byte : {uint8_t(0x81), uint8_t(0x3C)}) {
    cliente_lote(&c, {0x02, 7, 0x00, byte});  // the output-latch write, one batch
    EXPECT_TRUE(se_ve([byte](const Captura& k) { return lamparas(k) == byte; }))
        << "lamps do not show " << int(byte);
  }
  clic(ventana, entrada_centro_x(), entrada_centro_y(2));
  EXPECT_TRUE(en_tablero([](const FotoTablero& f) { return f.entradas == 0x02; }));
  std::vector<uint8_t> r = cliente_lote(&c, {0x02, 3, 0x11, 0});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], 0x68) << "status under control 3: input 2 active (bit 4 low)";
  cliente_cerrar(&c);
  terminar(servidor);
  rmdir(dir);
}
#endif

TEST_F(Panel, SlidersSetAnalogChannelsAndTheModelSwitchSwitches) {
  abrir_panel();
  // A click on the track jumps the knob there: three quarters of channel 3's track.
  const int valor_w = 35;  // the slider's number box, left of its track
  const int x = ANALOGICA_X + valor_w + (ANALOGICA_W - valor_w) * 3 / 4;
  clic(ventana, x, ANALOGICA_Y0 + 2 * ANALOGICA_PASO + ANALOGICA_H / 2);
  EXPECT_TRUE(en_tablero([](const FotoTablero& f) {
    return f.analogica[2] > 150 && f.analogica[2] < 230 && f.analogica[0] == 0 &&
           f.analogica[1] == 0 && f.analogica[3] == 0;
  })) << int(tablero_analogica(3));

  clic(ventana, MODELO_X + 10, MODELO_Y + MODELO_H / 2);
  EXPECT_TRUE(en_tablero([](const FotoTablero& f) { return f.modelo_activo; }));
  clic(ventana, MODELO_X + 10, MODELO_Y + MODELO_H / 2);
  EXPECT_TRUE(en_tablero([](const FotoTablero& f) { return !f.modelo_activo; }));
}

TEST_F(Panel, StartOptionsResetTheBoardAndSwitchTheModelOn) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x21);
  abrir_panel({"--reiniciar", "--modelo", "-geometry", "+20+30"});
  dormir_ms(200);
  EXPECT_TRUE(sigue_vivo(pid));
  FotoTablero f;
  tablero_foto(&f);
  EXPECT_TRUE(f.modelo_activo);
  EXPECT_EQ(f.salidas, 0);
}

}  // namespace
