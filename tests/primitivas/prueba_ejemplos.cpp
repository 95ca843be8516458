// SPDX-License-Identifier: MIT
// The two example clients run on a board of their own: what they print and what reached
// the port.
#include <cstdio>
#include <string>

#include "cliente.h"

namespace {

class Ejemplos : public PruebaCliente {
 protected:
  // Runs `orden` with the board file in its environment; its standard output.
  std::string ejecutar(const std::string& orden) {
    std::string salida;
    FILE* f = popen(orden.c_str(), "r");
    if (!f) return salida;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) salida.append(buf, n);
    estado = pclose(f);
    return salida;
  }

  void comprobar(const std::string& orden) {
    tablero_poner_entrada(1, true);
    uint32_t desde = marca();
    std::string salida = ejecutar(orden);
    EXPECT_EQ(estado, 0);
    EXPECT_EQ(salida,
              "M1 D: salidas 2, motor 1 D\n"
              "M1 I: salidas 1, motor 1 I\n"
              "M1 P: salidas 0, motor 1 P\n"
              "entrada 1: 1\n");
    EXPECT_EQ(accesos_desde(desde), escritura_salida(0) + escritura_salida(2) +
                                        escritura_salida(0) + escritura_salida(1) +
                                        escritura_salida(0) + escritura_salida(0) +
                                        lectura_digital());
    EXPECT_EQ(tablero_salidas(), 0);
  }

  int estado = -1;
};

TEST_F(Ejemplos, C) { comprobar(std::string("'") + RUTA_MOTOR + "'"); }

TEST_F(Ejemplos, Python) {
  comprobar(std::string("'") + PYTHON + "' '" + RUTA_MOTOR_PY + "' '" + RUTA_PRIMITIVAS + "'");
}

}  // namespace
