// SPDX-License-Identifier: MIT
// The board's side of the protocol, at register level.
#include <gtest/gtest.h>

#include "apoyo_tablero.h"

namespace {

class Protocolo : public testing::Test {
 protected:
  void SetUp() override { tablero_para_prueba(); }
  static uint8_t estado_bajo(uint8_t control) {
    tablero_escribir(890, control);
    return tablero_leer(889);
  }
};

TEST_F(Protocolo, ElLatchTomaLosDatosSoloBajoControl7) {
  struct Caso {
    uint8_t control, dato;
    uint8_t salidas;
  } casos[] = {
      {7, 0xA5, 0xA5}, {0x17, 0x3C, 0x3C},  // only bits 0..3 of control reach the board
      {3, 0x5A, 0x00}, {1, 0x5A, 0x00},    {5, 0x5A, 0x00},
      {0, 0x5A, 0x00}, {6, 0x5A, 0x00},    {15, 0x5A, 0x00},
  };
  for (const Caso& c : casos) {
    tablero_reiniciar();
    tablero_escribir(890, c.control);
    tablero_escribir(888, c.dato);
    EXPECT_EQ(tablero_salidas(), c.salidas) << "control " << int(c.control);
    EXPECT_EQ(tablero_registro(888), c.dato);
  }
}

TEST_F(Protocolo, ElLatchGuardaSuByteAlCambiarDeControl) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x21);
  tablero_escribir(890, 3);
  tablero_escribir(888, 0xFF);
  EXPECT_EQ(tablero_salidas(), 0x21);
}

TEST_F(Protocolo, EntradasEnLosBits3a6InvertidasBajoControl3y1) {
  struct Caso {
    uint8_t entradas, bajo_3, bajo_1;
  } casos[] = {
      {0x00, 0x78, 0x78}, {0xFF, 0x00, 0x00}, {0x01, 0x70, 0x78}, {0x08, 0x38, 0x78},
      {0x10, 0x78, 0x70}, {0x80, 0x78, 0x38}, {0xA5, 0x50, 0x28}, {0x0F, 0x00, 0x78},
  };
  for (const Caso& c : casos) {
    tablero_poner_entradas(c.entradas);
    EXPECT_EQ(estado_bajo(3), c.bajo_3) << "inputs " << int(c.entradas);
    EXPECT_EQ(estado_bajo(1), c.bajo_1) << "inputs " << int(c.entradas);
  }
}

TEST_F(Protocolo, UnaEntradaSola) {
  tablero_poner_entrada(6, true);
  tablero_poner_entrada(9, true);  // ignored
  tablero_poner_entrada(0, true);  // ignored
  EXPECT_EQ(tablero_entradas(), 0x20);
  tablero_poner_entrada(6, false);
  EXPECT_EQ(tablero_entradas(), 0x00);
}

TEST_F(Protocolo, ConversionDelCanalQueEligeLaMascara) {
  const uint8_t canales[4] = {0x9C, 0x35, 0xE1, 0x4F};
  for (int c = 0; c < 4; ++c) tablero_poner_analogica(c + 1, canales[c]);
  struct Caso {
    uint8_t mascara, valor;
  } casos[] = {
      {1, 0x9C}, {2, 0x35},    {4, 0xE1},    {8, 0x4F},
      {3, 0x9C}, {0x0C, 0xE1}, {0x11, 0x9C},  // several bits: the lowest picks
      {0, 0},    {0x10, 0},    {0xF0, 0},     // no channel picked: 0
  };
  for (const Caso& c : casos) {
    tablero_escribir(890, 5);
    tablero_escribir(888, c.mascara);
    tablero_escribir(890, 8);
    EXPECT_EQ(estado_bajo(2), (c.valor & 0x0F) << 3) << "mask " << int(c.mascara);
    EXPECT_EQ(estado_bajo(0), (c.valor >> 4) << 3) << "mask " << int(c.mascara);
  }
}

TEST_F(Protocolo, LaConversionSeHaceAlEscribirControl8) {
  tablero_poner_analogica(2, 0x12);
  tablero_escribir(890, 5);
  tablero_escribir(888, 2);
  tablero_escribir(890, 8);
  tablero_poner_analogica(2, 0xFF);  // after the conversion: not seen until the next one
  EXPECT_EQ(estado_bajo(2), 0x02 << 3);
  EXPECT_EQ(estado_bajo(0), 0x01 << 3);
  tablero_escribir(888, 4);  // a data byte outside control 5 picks nothing
  tablero_escribir(890, 8);
  EXPECT_EQ(estado_bajo(2), 0x0F << 3);
}

TEST_F(Protocolo, OtrosValoresDeControlDanReposo) {
  tablero_poner_entradas(0xFF);
  tablero_poner_analogica(1, 0xFF);
  for (uint8_t c : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
    EXPECT_EQ(estado_bajo(c), 0x78) << int(c);
}

TEST_F(Protocolo, EstadoForzadoPorValorDeControl) {
  tablero_poner_entradas(0x00);
  tablero_forzar_estado(3, 0x87);
  tablero_forzar_estado(2, 0xFF);
  EXPECT_EQ(tablero_estado_forzado(3), 0x87);
  EXPECT_EQ(estado_bajo(3), 0x87);
  EXPECT_EQ(estado_bajo(1), 0x78);  // other control values keep their own
  EXPECT_EQ(estado_bajo(2), 0xFF);
  tablero_forzar_estado(3, -1);
  EXPECT_EQ(tablero_estado_forzado(3), -1);
  EXPECT_EQ(estado_bajo(3), 0x78);
  tablero_forzar_estado(16, 0x00);  // out of range: nothing
  tablero_forzar_estado(-1, 0x00);
  EXPECT_EQ(estado_bajo(0), 0x00);
}

TEST_F(Protocolo, RegistrosYDireccionesAjenas) {
  tablero_escribir(890, 0x1B);
  tablero_escribir(888, 0x42);
  EXPECT_EQ(tablero_leer(888), 0x42);
  EXPECT_EQ(tablero_leer(890), 0x1B);
  tablero_escribir(889, 0x00);  // the status register is not written
  EXPECT_EQ(tablero_leer(889), 0x78);
  tablero_escribir(0x3BC, 0x11);
  EXPECT_EQ(tablero_leer(0x3BC), 0xFF);  // an empty bus
  EXPECT_EQ(tablero_registro(891), 0xFF);
}

TEST_F(Protocolo, ReiniciarVuelveAlEncendido) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0xFF);
  tablero_poner_entradas(0x81);
  tablero_poner_analogica(3, 200);
  tablero_forzar_estado(1, 0);
  tablero_forzar_entrada(2, 1);
  tablero_reiniciar();
  FotoTablero f;
  tablero_foto(&f);
  EXPECT_EQ(f.salidas, 0);
  EXPECT_EQ(f.entradas, 0);
  EXPECT_EQ(f.datos, 0);
  EXPECT_EQ(f.control, 0);
  EXPECT_EQ(f.analogica[2], 0);
  EXPECT_EQ(f.forzadas_mascara, 0);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(f.estado_forzado[c], -1);
  EXPECT_EQ(traza_texto(), "");
}

}  // namespace
