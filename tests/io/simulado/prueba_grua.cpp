// SPDX-License-Identifier: MIT
// The virtual crane, stepped on the board's own manual clock so no test waits for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "apoyo_tablero.h"

namespace {

void latch(uint8_t b) {
  tablero_escribir(890, 7);
  tablero_escribir(888, b);
}

// Inputs as a program reads them: through the status register.
uint8_t entradas_por_el_puerto() {
  tablero_escribir(890, 3);
  uint8_t s1 = tablero_leer(889);
  tablero_escribir(890, 1);
  uint8_t s2 = tablero_leer(889);
  return static_cast<uint8_t>(((~(s2 >> 3) & 0x0F) << 4) | (~(s1 >> 3) & 0x0F));
}

float eje(const EjesGrua& g, int i) { return i == 0 ? g.giro : (i == 1 ? g.cuerda : g.rail); }

class Grua : public testing::Test {
 protected:
  void SetUp() override {
    tablero_reiniciar();
    tablero_modelo(true);
    tablero_reloj_manual(true);
  }
  void TearDown() override {
    tablero_reloj_manual(false);
    tablero_modelo(false);
  }
};

struct Recorrido {
  const char* que;
  uint8_t linea, contraria;  // output bits
  int eje;                   // 0 turning, 1 rope, 2 rail
  float fin;                 // the end it moves to
  uint8_t limite;            // the input bit of that end
};
const Recorrido RECORRIDOS[] = {
    {"line 1 turns left", 0x01, 0x02, 0, 0.0f, 0x01},
    {"line 2 turns right", 0x02, 0x01, 0, 1.0f, 0x02},
    {"line 3 lets rope out", 0x04, 0x08, 1, 1.0f, 0x04},
    {"line 4 takes rope in", 0x08, 0x04, 1, 0.0f, 0x08},
    {"line 6 rail forward", 0x20, 0x10, 2, 1.0f, 0x10},
    {"line 5 rail back", 0x10, 0x20, 2, 0.0f, 0x20},
};

TEST_F(Grua, CadaEjeLlegaASuLimiteEnSuTiempoYLoSueltaAlVolver) {
  const int32_t medio = TABLERO_MS_RECORRIDO / 2;
  for (const Recorrido& r : RECORRIDOS) {
    SCOPED_TRACE(r.que);
    tablero_poner_ejes(EjesGrua{0.5f, 0.5f, 0.5f});
    latch(r.linea);
    tablero_avanzar_reloj(medio - 1);
    EXPECT_EQ(entradas_por_el_puerto(), 0);
    tablero_avanzar_reloj(1);
    EXPECT_EQ(entradas_por_el_puerto(), r.limite);
    EjesGrua g = tablero_ejes();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(eje(g, i), i == r.eje ? r.fin : 0.5f);
    tablero_avanzar_reloj(1000);  // driven on: stays at the end, still active
    EXPECT_EQ(tablero_entradas(), r.limite);
    EXPECT_FLOAT_EQ(eje(tablero_ejes(), r.eje), r.fin);
    latch(r.contraria);  // away from it: released at once
    tablero_avanzar_reloj(1);
    EXPECT_EQ(tablero_entradas(), 0);
    tablero_avanzar_reloj(TABLERO_MS_RECORRIDO - 2);
    EXPECT_EQ(tablero_entradas(), 0);
    tablero_avanzar_reloj(1);  // the whole way to the other end
    EXPECT_NE(tablero_entradas(), 0);
    latch(0);
  }
}

TEST_F(Grua, AmbasLineasDeUnParNoMueven) {
  latch(0x3F);
  tablero_avanzar_reloj(10 * TABLERO_MS_RECORRIDO);
  EjesGrua g = tablero_ejes();
  EXPECT_FLOAT_EQ(g.giro, 0.5f);
  EXPECT_FLOAT_EQ(g.cuerda, 0.5f);
  EXPECT_FLOAT_EQ(g.rail, 0.5f);
  EXPECT_EQ(tablero_entradas(), 0);
  latch(0xC0);  // lines 7 and 8 move nothing
  tablero_avanzar_reloj(10 * TABLERO_MS_RECORRIDO);
  EXPECT_EQ(tablero_entradas(), 0);
}

TEST_F(Grua, LosTresEjesALaVez) {
  tablero_poner_ejes(EjesGrua{0.25f, 0.75f, 0.5f});
  latch(0x01 | 0x04 | 0x10);  // left, rope out, back
  tablero_avanzar_reloj(TABLERO_MS_RECORRIDO / 4);
  EXPECT_EQ(tablero_entradas(), 0x01 | 0x04);
  EXPECT_FLOAT_EQ(tablero_ejes().rail, 0.25f);
}

TEST_F(Grua, ElCanal1SigueAlGiroYLosDemasSonDelUsuario) {
  tablero_poner_analogica(1, 33);
  tablero_poner_analogica(2, 44);
  tablero_poner_analogica(4, 55);
  struct Caso {
    float giro;
    uint8_t valor;
  } casos[] = {{0.0f, 0}, {0.5f, 128}, {1.0f, 255}, {0.25f, 64}};
  for (const Caso& c : casos) {
    tablero_poner_ejes(EjesGrua{c.giro, 0.5f, 0.5f});
    EXPECT_EQ(tablero_analogica(1), c.valor) << c.giro;
    tablero_escribir(890, 5);  // and the converter takes it
    tablero_escribir(888, 1);
    tablero_escribir(890, 8);
    tablero_escribir(890, 2);
    uint8_t bajo = tablero_leer(889) >> 3;
    tablero_escribir(890, 0);
    uint8_t alto = tablero_leer(889) >> 3;
    EXPECT_EQ(alto * 16 + bajo, c.valor) << c.giro;
  }
  EXPECT_EQ(tablero_analogica(2), 44);
  EXPECT_EQ(tablero_analogica(4), 55);
  tablero_modelo(false);
  EXPECT_EQ(tablero_analogica(1), 33);
}

TEST_F(Grua, Entradas7y8SonDelUsuarioYLasForzadasMandan) {
  tablero_poner_entradas(0xC3);  // 1, 2 (the crane's) and 7, 8
  EXPECT_EQ(tablero_entradas(), 0xC0);
  tablero_forzar_entrada(1, 1);
  EXPECT_EQ(tablero_entradas(), 0xC1);
  tablero_poner_ejes(EjesGrua{1.0f, 0.5f, 0.5f});
  EXPECT_EQ(tablero_entradas(), 0xC3);
  tablero_forzar_entrada(2, 0);
  tablero_forzar_entrada(8, 0);
  EXPECT_EQ(tablero_entradas(), 0x41);
  EXPECT_EQ(entradas_por_el_puerto(), 0x41);
  tablero_forzar_entrada(1, -1);
  tablero_forzar_entrada(2, -1);
  tablero_forzar_entrada(8, -1);
  EXPECT_EQ(tablero_entradas(), 0xC2);
  tablero_modelo(false);
  EXPECT_EQ(tablero_entradas(), 0xC3);  // the own values again
}

TEST_F(Grua, ApagadoNoSeMueve) {
  tablero_modelo(false);
  latch(0x01);
  tablero_avanzar_reloj(10 * TABLERO_MS_RECORRIDO);
  EXPECT_FLOAT_EQ(tablero_ejes().giro, 0.5f);
  tablero_modelo(true);  // the time it was off does not count
  tablero_avanzar_reloj(TABLERO_MS_RECORRIDO / 4);
  EXPECT_FLOAT_EQ(tablero_ejes().giro, 0.25f);
}

TEST_F(Grua, ConElRelojDeVerdad) {
  tablero_reloj_manual(false);
  tablero_poner_ejes(EjesGrua{0.01f, 0.5f, 0.5f});  // 40 ms from the left limit
  latch(0x01);
  usleep(150 * 1000);
  EXPECT_EQ(entradas_por_el_puerto(), 0x01);
}

TEST_F(Grua, DosProcesosUnaGrua) {
  Resultado r = correr({HERRAMIENTA, "set", "axes", "0.25", "0.5", "0.75"});
  ASSERT_EQ(r.codigo, 0);
  EjesGrua g = tablero_ejes();
  EXPECT_FLOAT_EQ(g.giro, 0.25f);
  EXPECT_FLOAT_EQ(g.rail, 0.75f);
  latch(0x02 | 0x20);  // right, forward: the other process sees it move on the same clock
  tablero_avanzar_reloj(TABLERO_MS_RECORRIDO / 4);
  r = correr({HERRAMIENTA, "get", "axes"});
  EXPECT_EQ(r.salida, "0.5000 0.5000 1.0000\n");
  r = correr({HERRAMIENTA, "get", "inputs"});
  EXPECT_EQ(r.salida, "16\n");                     // the front limit
  r = correr({HERRAMIENTA, "write", "888", "0"});  // its write stops both motors
  tablero_avanzar_reloj(TABLERO_MS_RECORRIDO);
  EXPECT_FLOAT_EQ(tablero_ejes().giro, 0.5f);
}

}  // namespace

namespace {

// A program that sets its motors again on every pass of its loop gets the same change
// log, at the same times, as one that sets them once.
TEST_F(Grua, ElMismoByteUnaYOtraVezDejaElMismoRegistro) {
  struct Cambio {
    int64_t ns;
    uint8_t salidas, entradas, canal1;
    bool operator==(const Cambio& o) const {
      return ns == o.ns && salidas == o.salidas && entradas == o.entradas && canal1 == o.canal1;
    }
  };
  auto recorrer = [](bool otra_vez) {
    latch(0);
    tablero_poner_ejes(EjesGrua{0.5f, 0.5f, 0.5f});
    uint32_t desde = tablero_ultimo_cambio();
    latch(0x0A);  // turning right, rope in: two limits and channel 1's steps on the way
    for (int i = 0; i < TABLERO_MS_RECORRIDO / 70; ++i) {
      tablero_avanzar_reloj(70);
      if (otra_vez) latch(0x0A);
    }
    std::vector<CambioTablero> c(TABLERO_CAMBIOS_CAPACIDAD);
    c.resize(tablero_cambios(c.data(), TABLERO_CAMBIOS_CAPACIDAD, desde));
    std::vector<Cambio> v;
    for (const CambioTablero& x : c)
      v.push_back({x.ns - c.front().ns, x.salidas, x.entradas, x.analogica[0]});
    return v;
  };
  std::vector<Cambio> una = recorrer(false);
  std::vector<Cambio> cada = recorrer(true);
  ASSERT_GT(una.size(), 100u);
  EXPECT_TRUE(una == cada) << una.size() << " changes against " << cada.size();
}

// The change log follows the model step by step: a limit carries the time its axis got
// there, however late somebody looked, and channel 1 moves one step per record.
TEST_F(Grua, ElRegistroLlevaLaHoraExactaDeCadaLimite) {
  for (const Recorrido& r : RECORRIDOS) {
    SCOPED_TRACE(r.que);
    latch(0);
    tablero_poner_ejes(EjesGrua{0.5f, 0.5f, 0.5f});
    uint32_t desde = tablero_ultimo_cambio();
    latch(r.linea);
    tablero_avanzar_reloj(TABLERO_MS_RECORRIDO);  // far past the limit, in one step
    std::vector<CambioTablero> c(TABLERO_CAMBIOS_CAPACIDAD);
    c.resize(tablero_cambios(c.data(), TABLERO_CAMBIOS_CAPACIDAD, desde));
    ASSERT_GE(c.size(), 2u);
    int64_t arranque = -1, llegada = -1;
    int pasos = 0;
    for (size_t i = 0; i < c.size(); ++i) {
      if (c[i].salidas == r.linea && arranque < 0) arranque = c[i].ns;
      if ((c[i].entradas & r.limite) && llegada < 0) llegada = c[i].ns;
      if (i && c[i].analogica[0] != c[i - 1].analogica[0]) {
        ++pasos;
        EXPECT_EQ(std::abs(c[i].analogica[0] - c[i - 1].analogica[0]), 1) << i;
      }
      if (i) {
        EXPECT_GE(c[i].ns, c[i - 1].ns);
      }
    }
    ASSERT_GE(arranque, 0);
    ASSERT_GE(llegada, 0);
    EXPECT_EQ(llegada - arranque, static_cast<int64_t>(TABLERO_MS_RECORRIDO) / 2 * 1000000);
    EXPECT_EQ(pasos, r.eje != 0 ? 0 : (r.fin > 0.5f ? 255 - 128 : 128));  // from 128 at mid-travel
    // Away from it: released at the first nanosecond of movement.
    desde = tablero_ultimo_cambio();
    latch(r.contraria);
    tablero_avanzar_reloj(100);
    c.assign(TABLERO_CAMBIOS_CAPACIDAD, CambioTablero{});
    c.resize(tablero_cambios(c.data(), TABLERO_CAMBIOS_CAPACIDAD, desde));
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0].salidas, r.contraria);
    EXPECT_NE(c[0].entradas & r.limite, 0);
    EXPECT_EQ(c[1].entradas & r.limite, 0);
    EXPECT_EQ(c[1].ns - c[0].ns, 1);
  }
  latch(0);
}

}  // namespace
