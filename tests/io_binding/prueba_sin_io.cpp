// SPDX-License-Identifier: MIT
// The layer with no io library to be found (this program lives in a folder without
// one), and then with one copied beside it.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "apoyo_tablero.h"
#include "io.h"
#include "secuencias.h"

namespace {

std::string junto_a_mi() {
  char ruta[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", ruta, sizeof ruta - 1);
  if (n <= 0) return std::string();
  ruta[n] = '\0';
  std::string r = ruta;
  return r.substr(0, r.rfind('/')) + "/libio.so";
}

bool copiar(const std::string& de, const std::string& a) {
  std::ifstream in(de, std::ios::binary);
  std::ofstream out(a, std::ios::binary);
  out << in.rdbuf();
  return in.good() && out.good();
}

TEST(SinBiblioteca, UnoCadaVezSinNingunaLlamadaYCeroCuandoAparece) {
  const std::string junto = junto_a_mi();
  ASSERT_FALSE(junto.empty());
  unlink(junto.c_str());  // left by an interrupted run
  tablero_para_prueba();
  tablero_poner_entradas(0xFF);
  for (int c = 1; c <= 4; ++c) tablero_poner_analogica(c, 255);
  uint32_t antes = tablero_ultimo_orden();

  for (int i = 0; i < 3; ++i) EXPECT_EQ(LoadIODLL(), 1);
  EXPECT_EQ(hio, nullptr);
  EXPECT_EQ(io_cargas_realizadas(), 0);
  EXPECT_EQ(io_liberaciones_encoladas(), 0);
  // Unbound: writes do nothing, reads give 0 (no input active, 0 V).
  SALIDA_DIGITAL(0x55);
  EXPECT_EQ(VE_INT(), 0);
  EXPECT_EQ(leer_entrada_analogica_num(1), 0);
  EXPECT_EQ(tension_de_entrada_analogica(8), 0);
  EXPECT_EQ(tablero_ultimo_orden(), antes);
  EXPECT_EQ(tablero_salidas(), 0);

  ASSERT_TRUE(copiar(LIBIO, junto));
  EXPECT_EQ(LoadIODLL(), 0);
  EXPECT_EQ(io_cargas_realizadas(), 1);
  EXPECT_EQ(io_liberaciones_encoladas(), 1);
  EXPECT_EQ(VE_INT(), 0xFF);
  SALIDA_DIGITAL(0x55);
  EXPECT_EQ(tablero_salidas(), 0x55);
  EXPECT_EQ(LoadIODLL(), 0);
  EXPECT_EQ(io_cargas_realizadas(), 1);
  unlink(junto.c_str());
}

}  // namespace
