// SPDX-License-Identifier: MIT
// The virtual crane end to end: Ruzi and the board panel started as programs on one
// simulated board with the crane model on, Ruzi's buttons clicked with the pointer, and
// the crane followed through the board from this process. The times are the real ones: the
// model's 4.2 s from end to end and Ruzi's 500 ms watcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ayuda_x11.h"
#include "tablero.h"

namespace {

// A watcher reaction comes at most one period after the limit input went active; the
// slack covers a loaded machine.
constexpr int PERIODO_VIGILANTE_MS = 500;
constexpr int HOLGURA_MS = 300;

// Button centres in Ruzi's windows (client coordinates).
constexpr int MANUAL_X = 85, MANUAL_Y = 50;           // main window "Manual"
constexpr int AUTOMATICO_X = 275, AUTOMATICO_Y = 50;  // main window "Automatico"
constexpr int SALIR_X = 175, SALIR_Y = 120;           // main window "Salir"
constexpr int GIRAR_IZQ_X = 85, GIRAR_IZQ_Y = 40;     // "Girar Izquierda" in both control windows

std::string foto_en_texto() {
  FotoTablero f;
  tablero_foto(&f);
  char t[160];
  std::snprintf(t, sizeof t, "board: outputs %d inputs %d axes %.3f %.3f %.3f model %d", f.salidas,
                f.entradas, f.ejes.giro, f.ejes.cuerda, f.ejes.rail, int(f.modelo_activo));
  return t;
}

std::string carpeta_de(const std::string& ruta) { return ruta.substr(0, ruta.rfind('/')); }

class GruaVirtual : public ::testing::Test {
 protected:
  std::string ruta;
  int pid_ruzi = -1, pid_panel = -1;

  void SetUp() override {
    ruta = std::string(DIR_PRUEBAS) + "/grua-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
           std::to_string(getpid()) + ".tablero";
    std::remove(ruta.c_str());
    setenv("IO_SIM_FILE", ruta.c_str(), 1);  // Ruzi's libio.so and the panel inherit it
    setenv("IO_BOARD", "sim", 1);
    tablero_cerrar();
    ASSERT_TRUE(tablero_abrir(nullptr));
    tablero_reiniciar();
    tablero_modelo(true);
  }

  void TearDown() override {
    terminar(pid_ruzi);
    terminar(pid_panel);
    tablero_cerrar();
    std::remove(ruta.c_str());
  }

  // The panel below Ruzi's windows, and Ruzi in the folder of its pictures.
  void arrancar() {
    pid_panel = lanzar({PANEL_TABLERO, "-geometry", "+0+320"});
    ASSERT_GT(pid_panel, 0);
    ASSERT_FALSE(buscar_ventana("^Panel del tablero: " + ruta + "$", 10000).empty());
    pid_ruzi = lanzar({RUZI}, carpeta_de(RUZI).c_str());
    ASSERT_GT(pid_ruzi, 0);
    ASSERT_FALSE(buscar_ventana("^Ruzi$", 10000).empty()) << "Ruzi's main window did not appear";
  }

  // Clicks into the window with this exact name, raised above the others first.
  void pulsar(const std::string& nombre, int x, int y) {
    const std::string v = buscar_ventana("^" + nombre + "$", 5000);
    ASSERT_FALSE(v.empty()) << "no window " << nombre;
    salida_de("xdotool windowraise " + v + " 2>/dev/null");
    dormir_ms(100);
    clic(v, x, y);
  }

  // Polls the board until `bien` holds or `ms` pass; the instant it held, or -1. With
  // `reloj_ms`, the crane's clock (manual) goes on that much at each look, every 2 ms.
  template <typename F>
  int64_t esperar(F bien, int ms, int reloj_ms = 0) {
    const int64_t fin = ahora_ms() + ms;
    do {
      if (reloj_ms > 0) tablero_avanzar_reloj(reloj_ms);
      FotoTablero f;
      tablero_foto(&f);
      if (bien(f)) return ahora_ms();
      dormir_ms(2);
    } while (ahora_ms() < fin);
    return -1;
  }

  void fotografiar(const char* nombre) {
    salida_de(std::string("import -window root ") + DIR_PRUEBAS + "/" + nombre + " 2>/dev/null");
  }
};

TEST_F(GruaVirtual, ManualModeStopsTheTurningMotorAtItsLimitWithinOneWatcherPeriod) {
  arrancar();
  pulsar("Ruzi", MANUAL_X, MANUAL_Y);
  ASSERT_FALSE(buscar_ventana("^Manual$", 5000).empty());
  tablero_poner_ejes({0.1f, 0.5f, 0.5f});  // 0.42 s from the left limit
  pulsar("Manual", GIRAR_IZQ_X, GIRAR_IZQ_Y);

  ASSERT_GE(esperar([](const FotoTablero& f) { return f.salidas == 0x01; }, 3000), 0)
      << "Girar Izquierda did not switch line 1 on";
  const int64_t limite = esperar([](const FotoTablero& f) { return (f.entradas & 0x01) != 0; },
                                 3000);
  ASSERT_GE(limite, 0) << "the crane did not reach its left limit";
  const int64_t parada = esperar([](const FotoTablero& f) { return (f.salidas & 0x01) == 0; },
                                 PERIODO_VIGILANTE_MS + HOLGURA_MS + 1000);
  ASSERT_GE(parada, 0) << "the watcher did not stop the turning motor";
  EXPECT_LE(parada - limite, PERIODO_VIGILANTE_MS + HOLGURA_MS);

  // It stays stopped at the limit: the watcher writes 0 again while input 1 holds.
  EXPECT_EQ(esperar([](const FotoTablero& f) { return f.salidas != 0 || f.ejes.giro > 0.0f; },
                    1200),
            -1);
  FotoTablero f;
  tablero_foto(&f);
  EXPECT_EQ(f.entradas, 0x01);
  fotografiar("panel_y_ruzi_manual.png");
}

// The crane runs on the manual clock here, 3 ms for every 2 ms or so: faster, and a swing
// (about 2.7 s) is no multiple of the watcher's 500 ms, so a limit does not fall at the
// very moment of a watcher's read, and the test sees each limit in the step that reaches it.
TEST_F(GruaVirtual, AutomaticModeSwingsTheTurningMotorBetweenItsLimits) {
  constexpr int RELOJ_MS = 3;
  tablero_reloj_manual(true);
  arrancar();
  pulsar("Ruzi", AUTOMATICO_X, AUTOMATICO_Y);
  ASSERT_FALSE(buscar_ventana("^Automatico$", 5000).empty());
  tablero_poner_ejes({0.1f, 0.5f, 0.5f});
  pulsar("Automatico", GIRAR_IZQ_X, GIRAR_IZQ_Y);
  ASSERT_GE(esperar([](const FotoTablero& f) { return f.salidas == 0x01; }, 3000), 0);

  // Left limit, turn right, right limit, turn left, left limit, turn right: two swings.
  struct Paso {
    uint8_t entrada;  // the limit reached ...
    uint8_t salida;   // ... and the line the watcher switches on for it
  };
  const Paso pasos[] = {{0x01, 0x02}, {0x02, 0x01}, {0x01, 0x02}};
  bool ambas_lineas = false;
  for (const Paso& p : pasos) {
    const int64_t llegada = esperar(
        [&](const FotoTablero& f) {
          ambas_lineas = ambas_lineas || (f.salidas & 0x03) == 0x03;
          return (f.entradas & p.entrada) != 0;
        },
        TABLERO_MS_RECORRIDO + 2000, RELOJ_MS);
    ASSERT_GE(llegada, 0) << "limit " << int(p.entrada) << " not reached; " << foto_en_texto();
    const int64_t vuelta =
        esperar([&](const FotoTablero& f) { return (f.salidas & 0x03) == p.salida; },
                PERIODO_VIGILANTE_MS + HOLGURA_MS + 1000, RELOJ_MS);
    ASSERT_GE(vuelta, 0) << "no reversal at limit " << int(p.entrada) << "; " << foto_en_texto();
    EXPECT_LE(vuelta - llegada, PERIODO_VIGILANTE_MS + HOLGURA_MS);
  }
  EXPECT_FALSE(ambas_lineas) << "both lines of the turning motor were on at once";
  // Rope and rail were never asked to move.
  FotoTablero f;
  tablero_foto(&f);
  EXPECT_EQ(f.salidas & ~0x03, 0);
  EXPECT_FLOAT_EQ(f.ejes.cuerda, 0.5f);
  EXPECT_FLOAT_EQ(f.ejes.rail, 0.5f);
}

// The run command: the panel and Ruzi on the board of IO_SIM_FILE, the model on; "Salir"
// ends Ruzi, and the panel goes with it.
TEST(Ejecutar, StartsPanelAndRuziTogetherAndClosesThePanelWithRuzi) {
  const std::string ruta = std::string(DIR_PRUEBAS) + "/ejecutar-" + std::to_string(getpid()) +
                           ".tablero";
  std::remove(ruta.c_str());
  setenv("IO_SIM_FILE", ruta.c_str(), 1);
  tablero_cerrar();
  ASSERT_TRUE(tablero_abrir(nullptr));
  tablero_modelo(false);
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x10);  // left over from an earlier run: the run command resets it

  const int pid = lanzar({"/bin/bash", EJECUTAR, "--build", DIR_CONSTRUCCION, "--sin-compilar"});
  ASSERT_GT(pid, 0);
  const std::string panel = "^Panel del tablero: " + ruta + "$";
  EXPECT_FALSE(buscar_ventana(panel, 15000).empty());
  const std::string ruzi = buscar_ventana("^Ruzi$", 15000);
  ASSERT_FALSE(ruzi.empty());
  FotoTablero f;
  tablero_foto(&f);
  EXPECT_TRUE(f.modelo_activo);
  EXPECT_EQ(f.salidas, 0);

  salida_de("xdotool windowraise " + ruzi + " 2>/dev/null");
  dormir_ms(100);
  clic(ruzi, SALIR_X, SALIR_Y);
  int codigo = -1;
  const bool termino = esperar_fin(pid, 10000, &codigo);
  if (!termino) terminar(pid);
  ASSERT_TRUE(termino) << "the run command did not end with Ruzi";
  EXPECT_EQ(codigo, 0);
  EXPECT_TRUE(buscar_ventana(panel, 0).empty()) << "the panel outlived Ruzi";
  tablero_cerrar();
  std::remove(ruta.c_str());
}

// As CI runs it: its own virtual display, a picture of it, and Ruzi closed after a while.
TEST(Ejecutar, RunsOnAVirtualDisplayForAWhileAndTakesAPicture) {
  const std::string ruta = std::string(DIR_PRUEBAS) + "/ejecutar-xvfb-" + std::to_string(getpid()) +
                           ".tablero";
  const std::string foto = std::string(DIR_PRUEBAS) + "/ejecutar_xvfb.png";
  std::remove(foto.c_str());
  setenv("IO_SIM_FILE", ruta.c_str(), 1);
  const int64_t inicio = ahora_ms();
  const std::string salida = salida_de(std::string("bash ") + EJECUTAR +
                                       " --xvfb --sin-compilar --build " + DIR_CONSTRUCCION +
                                       " --segundos 2 --captura " + foto +
                                       " 2>&1; echo \"codigo=$?\"");
  EXPECT_NE(salida.find("codigo=0"), std::string::npos) << salida;
  EXPECT_NE(salida.find("board file: " + ruta), std::string::npos) << salida;
  EXPECT_LT(ahora_ms() - inicio, 15000);
  EXPECT_EQ(salida_de("identify -format '%w %h' " + foto + " 2>/dev/null"), "1280 1024")
      << "no picture of the screen in " << foto;
  std::remove(ruta.c_str());
}

TEST(Ejecutar, SaysSoWhenThereIsNoDisplay) {
  const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  const char* ci = getenv("CI");
  const std::string ci_valor = ci ? ci : "";
  unsetenv("DISPLAY");
  unsetenv("CI");  // in CI the run command would start its own Xvfb instead
  const std::string salida = salida_de(std::string("bash ") + EJECUTAR +
                                       " --sin-compilar --build " + DIR_CONSTRUCCION +
                                       " 2>&1; echo \"codigo=$?\"");
  setenv("DISPLAY", display.c_str(), 1);
  if (ci) setenv("CI", ci_valor.c_str(), 1);
  EXPECT_NE(salida.find("no display"), std::string::npos) << salida;
  EXPECT_NE(salida.find("codigo=2"), std::string::npos) << salida;
}

}  // namespace
