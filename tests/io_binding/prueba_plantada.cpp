// SPDX-License-Identifier: MIT
// A libio.so planted in the current folder is never loaded (this program's own folder
// has none).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "apoyo_tablero.h"
#include "io.h"
#include "secuencias.h"

namespace {

TEST(Plantada, NoSeCargaDesdeElDirectorioActual) {
  std::string tmp = carpeta_temporal();
  ASSERT_FALSE(tmp.empty());
  {
    // The inner block closes the copy, so its bytes are all written out before the binding is
    // tried.
    std::ifstream in(FALSA, std::ios::binary);
    std::ofstream out(tmp + "/libio.so", std::ios::binary);
    out << in.rdbuf();
    ASSERT_TRUE(in.good() && out.good());
  }
  std::string marca = tmp + "/marca";
  // The planted library appends to this file from its constructor, so merely loading it would
  // leave the mark.
  setenv("IO_MARCA", marca.c_str(), 1);
  char antes[PATH_MAX];
  ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(chdir(tmp.c_str()), 0);
  tablero_para_prueba();
  // With every input active, the 0 read below can only come from an unbound layer.
  tablero_poner_entradas(0xFF);

  EXPECT_EQ(LoadIODLL(), 1);
  SALIDA_DIGITAL(1);
  EXPECT_EQ(VE_INT(), 0);
  EXPECT_EQ(hio, nullptr);
  EXPECT_EQ(io_cargas_realizadas(), 0);
  EXPECT_NE(access(marca.c_str(), F_OK), 0) << "the planted library ran";
  ASSERT_EQ(chdir(antes), 0);
}

}  // namespace
