// SPDX-License-Identifier: MIT
// The folder of the module that holds the binding: absolute and the program's own, whatever
// the working directory became since, and however the program was started.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "plataforma.h"

namespace {

std::string carpeta_real_del_programa() {
  char ruta[PATH_MAX];
  if (!realpath("/proc/self/exe", ruta)) return std::string();
  std::string r = ruta;
  return r.substr(0, r.rfind('/'));
}

TEST(DirectorioModulo, EsAbsolutoYElPropioTrasCadaCambioDeDirectorio) {
  std::string esperado = carpeta_real_del_programa();
  ASSERT_FALSE(esperado.empty());
  char antes[PATH_MAX];
  ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
  const char* const lugares[] = {".", "/", "/proc/self", "/tmp", antes};
  for (const char* donde : lugares) {
    ASSERT_EQ(chdir(donde), 0) << donde;
    char dir[PATH_MAX];
    ASSERT_TRUE(plataforma_directorio_modulo(dir, sizeof dir)) << donde;
    EXPECT_EQ(std::string(dir), esperado) << "after chdir " << donde;
  }
  ASSERT_EQ(chdir(antes), 0);
}

TEST(DirectorioModulo, UnDestinoCortoNoSeDesborda) {
  char corto[4] = {'x', 'x', 'x', 'x'};
  EXPECT_FALSE(plataforma_directorio_modulo(corto, sizeof corto));
  EXPECT_FALSE(plataforma_directorio_modulo(nullptr, 64));
  EXPECT_FALSE(plataforma_directorio_modulo(corto, 0));
}

}  // namespace
