// SPDX-License-Identifier: MIT
// The fixture of the panel's display tests: a board file of the test's own (inherited by
// the panel through IO_SIM_FILE), the panel started as a user starts it, and patient looks
// at its pixels and at the board.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ayuda_x11.h"
#include "tablero.h"

class Panel : public ::testing::Test {
 protected:
  std::string ruta, ventana;
  int pid = -1;

  void SetUp() override {
    ruta = std::string(DIR_PRUEBAS) + "/panel-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
           std::to_string(getpid()) + ".tablero";
    std::remove(ruta.c_str());
    setenv("IO_SIM_FILE", ruta.c_str(), 1);  // the panel inherits it
    tablero_cerrar();
    ASSERT_TRUE(tablero_abrir(nullptr));
    tablero_reiniciar();
    tablero_modelo(false);
  }

  void TearDown() override {
    terminar(pid);
    tablero_cerrar();
    std::remove(ruta.c_str());
  }

  void abrir_panel(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{PANEL_TABLERO};
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid = lanzar(argv);
    ASSERT_GT(pid, 0);
    ventana = buscar_ventana("^Panel del tablero: " + ruta + "$", 10000);
    ASSERT_FALSE(ventana.empty()) << "the panel's window did not appear";
  }

  // Polls the panel's pixels until `bien` holds for them, for up to `ms`.
  template <typename F>
  bool se_ve(F bien, int ms = 3000) {
    const int64_t fin = ahora_ms() + ms;
    Captura c;
    do {
      if (capturar(ventana, &c) && bien(c)) return true;
      dormir_ms(50);
    } while (ahora_ms() < fin);
    return false;
  }

  template <typename F>
  bool en_tablero(F bien, int ms = 3000) {
    const int64_t fin = ahora_ms() + ms;
    do {
      FotoTablero f;
      tablero_foto(&f);
      if (bien(f)) return true;
      dormir_ms(20);
    } while (ahora_ms() < fin);
    return false;
  }
};
