// SPDX-License-Identifier: MIT
// main of the board test programs: a board file of their own before anything attaches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "apoyo_tablero.h"

void borrar_carpetas_temporales();

namespace {
std::string ruta;
}

const char* ruta_tablero_prueba() { return ruta.c_str(); }

int main(int argc, char** argv) {
  const char* tmp = getenv("TMPDIR");
  ruta = std::string(tmp && *tmp ? tmp : "/tmp") + "/io-prueba-" + std::to_string(getpid()) +
         ".tablero";
  setenv("IO_SIM_FILE", ruta.c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  int r = RUN_ALL_TESTS();
  tablero_cerrar();
  unlink(ruta.c_str());
  borrar_carpetas_temporales();
  return r;
}
