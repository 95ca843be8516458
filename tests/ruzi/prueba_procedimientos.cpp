// SPDX-License-Identifier: MIT
// The three window procedures driven by messages through the window layer, on the
// simulated board: every command of both control windows in both modes, "Volver", the
// close box, ids outside the commands, and the main window's commands.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "enlace.h"
#include "sdl_falso.h"
#include "tablero_prueba.h"
#include "ventanas_prueba.h"
#include "ventanas_ruzi.h"
#include "vigilante.h"

namespace {

// The motor commands of both control windows: motor (0..2), value, picture of the manual
// window (null: none).
struct Orden {
  int32_t id, motor, valor;
  const char* imagen;
};
// Each motor has its own two bits (1 and 2, 4 and 8, 16 and 32) and uses at most one of them, so
// adding the three values gives the output byte without carries.
const Orden ordenes[] = {
    {1, 0, 1, "gruagiro1.bmp"},        {2, 0, 0, nullptr}, {3, 0, 2, "gruagiro2.bmp"},
    {4, 1, 4, "gruacuerdaabajo.bmp"},  {5, 1, 0, nullptr}, {6, 1, 8, "gruacuerdaarriba.bmp"},
    {7, 2, 16, "gruabarradentro.bmp"}, {8, 2, 0, nullptr}, {9, 2, 32, "gruabarrafuera.bmp"},
};

struct Boton {
  int32_t id;
  const char* titulo;
  int32_t x, y;
};
// The hex escape in "Atr\xE1s" ends before the s, which is no hex digit; the caption holds a
// single byte for the accented letter, not UTF-8.
const Boton botones_control[] = {
    {1, "Girar Izquierda", 10, 20}, {2, "Parar Giro", 200, 20},   {3, "Girar Derecha", 390, 20},
    {4, "Soltar Cuerda", 10, 70},   {5, "Parar Cuerda", 200, 70}, {6, "Recoger Cuerda", 390, 70},
    {7, "Rail Atr\xE1s", 10, 120},  {8, "Parar Rail", 200, 120},  {9, "Rail Adelante", 390, 120},
    {10, "Volver", 200, 170},
};
const Boton botones_principal[] = {
    {1, "Manual", 10, 30}, {2, "Automatico", 200, 30}, {3, "Salir", 100, 100}};

// Each button of `ventana` has the caption, position and size of its row.
template <size_t N>
void comprobar_botones(HWND ventana, const Boton (&botones)[N]) {
  for (const Boton& b : botones) {
    ventanas_prueba_info info = {};
    // A missing button ends this helper only; the calling test goes on.
    ASSERT_EQ(ventanas_prueba_consultar(GetDlgItem(ventana, b.id), &info), 1) << b.titulo;
    EXPECT_STREQ(info.titulo, b.titulo);
    EXPECT_EQ(info.x, b.x);
    EXPECT_EQ(info.y, b.y);
    EXPECT_EQ(info.ancho, 150);
    EXPECT_EQ(info.alto, 40);
  }
}

// Both values of d appear, so a command must set the mode when it differs and leave it when it
// already matches.
const EstadoGrua previos[] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 4, 16, 0}, {2, 8, 32, 1}};

// One output-latch write of `byte`, and nothing else, since `desde`.
void solo_escritura(uint32_t desde, int32_t byte) {
  // The trace holds reads as well as writes, so a size of exactly 2 also rules out an input read
  // in between.
  std::vector<AccesoPuerto> t = accesos_desde(desde);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].puerto, 890);
  EXPECT_EQ(t[0].valor, 7);
  EXPECT_EQ(t[1].puerto, 888);
  EXPECT_EQ(t[1].valor, byte);
}

class Procedimientos : public testing::Test {
 protected:
  // The control windows have no member here: they live in the globals hwnd2 and hwnd3, which the
  // procedures under test use too.
  HWND principal = nullptr;
  // Pictures shown while the windows were being made, set aside because SetUp clears the record
  // for the tests.
  std::vector<ImagenMostrada> al_crear;

  void SetUp() override {
    tablero_limpio("procedimientos");
    ventanas_prueba_reiniciar();
    // Has to come before the windows are created, since creating the main one already shows a
    // picture.
    sdl_falso_instalar();
    // The windows as start-up makes them.
    WNDCLASSEXA c = {};
    c.cbSize = sizeof c;
    c.style = CS_DBLCLKS;
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(1));
    c.lpfnWndProc = WindowProcedure;
    c.lpszClassName = szNombreClase;
    ASSERT_NE(RegisterClassExA(&c), 0);
    // The same structure serves all three classes; only the procedure and the class name change.
    c.lpfnWndProc = WindowProcedureManual;
    c.lpszClassName = szClaseManual;
    ASSERT_NE(RegisterClassExA(&c), 0);
    c.lpfnWndProc = WindowProcedureAutomatico;
    c.lpszClassName = szClaseAutomatico;
    ASSERT_NE(RegisterClassExA(&c), 0);
    principal = CreateWindowExA(0, szNombreClase, "Ruzi", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 370, 200, nullptr, nullptr, nullptr, nullptr);
    // The main window is passed as parent of both control windows; the tests that close it expect
    // these two to go with it.
    hwnd2 = CreateWindowExA(0, szClaseManual, "Manual", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, 560, 250, principal, nullptr, nullptr, nullptr);
    hwnd3 = CreateWindowExA(0, szClaseAutomatico, "Automatico", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, 560, 250, principal, nullptr, nullptr, nullptr);
    ASSERT_NE(principal, nullptr);
    ASSERT_NE(hwnd2, nullptr);
    ASSERT_NE(hwnd3, nullptr);
    ShowWindow(principal, SW_SHOWDEFAULT);
    ventanas_prueba_bombear(0);
    // Copied before the clear below. From there on a test sees only the pictures and board
    // accesses it causes itself.
    al_crear = sdl_falso_imagenes;
    tablero_limpiar_traza();
    sdl_falso_imagenes.clear();
  }
  void TearDown() override {
    // Stopped first, so that a watcher left running by a failed test does not touch the board or
    // the state during the rest of the clean-up.
    vigilante_detener();
    vigilante_periodo_pruebas(500);
    ventanas_prueba_reiniciar();
    enlace = enlace_real;
    hwnd2 = hwnd3 = nullptr;
  }
};

TEST_F(Procedimientos, LaVentanaPrincipalMuestraRuziAlCrearse) {
  HWND h = principal;
  ASSERT_EQ(al_crear.size(), 1u);
  EXPECT_EQ(al_crear[0].archivo, "ruzi.bmp");
  // Every surface loaded was also released.
  EXPECT_EQ(sdl_falso_liberadas, sdl_falso_cargadas);
  comprobar_botones(h, botones_principal);
}

TEST_F(Procedimientos, SinVentanaDeImagenLaPrincipalSeRechaza) {
  // Drops the windows and classes SetUp made, so that the class can be registered again and the
  // count of living windows can end at 0.
  ventanas_prueba_reiniciar();
  sdl_falso_instalar();
  // Set after sdl_falso_instalar, which resets this switch to false.
  sdl_falso_sin_modo = true;
  WNDCLASSEXA c = {};
  c.cbSize = sizeof c;
  c.lpfnWndProc = WindowProcedure;
  c.lpszClassName = szNombreClase;
  ASSERT_NE(RegisterClassExA(&c), 0);
  testing::internal::CaptureStdout();
  HWND h = CreateWindowExA(0, szNombreClase, "Ruzi", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 370, 200, nullptr, nullptr, nullptr, nullptr);
  // The captured text is compared whole, so any additional output also fails the test.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error al entrar a modo grafico: fallo simulado\n");
  // The failure shows up as a null handle from the creation itself, with no window left behind.
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(sdl_falso_quits, 1);
  EXPECT_EQ(ventanas_prueba_vivas(), 0);
  MSG m = {};
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // WM_DESTROY posted the quit
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 0u);
}

TEST_F(Procedimientos, BotonesDeLasVentanasDeControl) {
  for (HWND w : {hwnd2, hwnd3}) comprobar_botones(w, botones_control);
}

// Each motor command, in each window, from several states: one motor changes, the mode
// follows the window, the new sum is written once, after the picture of a manual motion.
TEST_F(Procedimientos, OrdenesDeMotorEnAmbasVentanas) {
  struct VentanaControl {
    HWND h;
    int32_t modo;
    bool imagenes;
  } ventanas[] = {{hwnd2, 0, true}, {hwnd3, 1, false}};
  for (const VentanaControl& v : ventanas)
    for (const EstadoGrua& p : previos)
      for (const Orden& o : ordenes) {
        SCOPED_TRACE(testing::Message() << "modo " << v.modo << " orden " << o.id << " previo "
                                        << p.m1 << "," << p.m2 << "," << p.m3 << "," << p.d);
        // Set anew for each command, so no result depends on the command before it.
        poner_estado(p);
        sdl_falso_imagenes.clear();
        uint32_t desde = tablero_ultimo_orden();
        // The notification code in the high word is not looked at.
        EXPECT_EQ(SendMessageA(v.h, WM_COMMAND, MAKEWPARAM(o.id, 0x55), 0), 0);
        // The expected state is the previous one with one motor and the mode replaced. From {1, 4,
        // 16, 0}, command 3 in the manual window gives {2, 4, 16, 0} and the byte 22.
        EstadoGrua e = p;
        int32_t* m[] = {&e.m1, &e.m2, &e.m3};
        *m[o.motor] = o.valor;
        e.d = v.modo;
        EXPECT_EQ(estado_actual(), e);
        solo_escritura(desde, e.m1 + e.m2 + e.m3);
        if (v.imagenes && o.imagen) {
          ASSERT_EQ(sdl_falso_imagenes.size(), 1u);
          EXPECT_EQ(sdl_falso_imagenes[0].archivo, o.imagen);
          // The fake records the board's last access number when the picture is shown; equal to
          // `desde`, it proves the board had not been touched yet.
          EXPECT_EQ(sdl_falso_imagenes[0].orden_tablero, desde);  // picture before the write
        } else {
          EXPECT_TRUE(sdl_falso_imagenes.empty());
        }
      }
  EXPECT_EQ(sdl_falso_liberadas, sdl_falso_cargadas);
}

// A click on a button reaches its window's procedure as its command.
TEST_F(Procedimientos, LosBotonesEnvianSuOrden) {
  for (HWND w : {hwnd2, hwnd3})
    for (const Orden& o : ordenes) {
      // All three motors are on, so a command that reached the wrong motor would change the sum.
      // Command 8 must leave 1 + 4 = 5.
      poner_estado({1, 4, 16, 0});
      uint32_t desde = tablero_ultimo_orden();
      ASSERT_EQ(ventanas_prueba_pulsar(w, o.id), 1);
      // The click is only delivered here, so the state must not be read earlier.
      ventanas_prueba_despachar();
      EstadoGrua e = estado_actual();
      int32_t ms[] = {e.m1, e.m2, e.m3};
      EXPECT_EQ(ms[o.motor], o.valor) << o.id;
      EXPECT_EQ(e.d, w == hwnd3 ? 1 : 0);
      solo_escritura(desde, e.m1 + e.m2 + e.m3);
    }
}

TEST_F(Procedimientos, VolverApagaEscondeYGuardaLosMotores) {
  for (HWND w : {hwnd2, hwnd3}) {
    int32_t modo = w == hwnd3 ? 1 : 0;
    ShowWindow(w, SW_SHOWNORMAL);
    ventanas_prueba_bombear(0);
    // Starts in the opposite mode, so that the change of d to the window's own mode can be seen.
    poner_estado({1, 4, 16, 1 - modo});
    uint32_t desde = tablero_ultimo_orden();
    sdl_falso_imagenes.clear();
    EXPECT_EQ(SendMessageA(w, WM_COMMAND, 10, 0), 0);
    // The byte written is 0 although the state keeps 1, 4 and 16: the outputs go off without the
    // motors being forgotten.
    solo_escritura(desde, 0);
    EXPECT_EQ(estado_actual(), (EstadoGrua{1, 4, 16, modo}));
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_TRUE(IsWindow(w));
    EXPECT_TRUE(sdl_falso_imagenes.empty());
    // The kept motors come back with the next output update.
    desde = tablero_ultimo_orden();
    // Command 3 names only the first motor; the 4 and the 16 come from the kept state.
    SendMessageA(w, WM_COMMAND, 3, 0);
    solo_escritura(desde, 2 + 4 + 16);
  }
}

TEST_F(Procedimientos, LaCajaDeCierreEscondeSinEscribir) {
  for (HWND w : {hwnd2, hwnd3})
    for (bool caja : {true, false}) {
      ShowWindow(w, SW_SHOWNORMAL);
      ventanas_prueba_bombear(0);
      ASSERT_TRUE(IsWindowVisible(w));
      poner_estado({2, 8, 32, 1});
      uint32_t desde = tablero_ultimo_orden();
      if (caja) {
        ASSERT_EQ(ventanas_prueba_cerrar(w), 1);
        ventanas_prueba_despachar();
      } else {
        EXPECT_EQ(SendMessageA(w, WM_CLOSE, 0, 0), 0);
      }
      EXPECT_FALSE(IsWindowVisible(w));
      EXPECT_TRUE(IsWindow(w));
      // An unchanged access number means no reads either, not just no writes.
      EXPECT_EQ(tablero_ultimo_orden(), desde);
      // The mode stays 1 even for the manual window, unlike with "Volver", which sets it.
      EXPECT_EQ(estado_actual(), (EstadoGrua{2, 8, 32, 1}));
    }
}

TEST_F(Procedimientos, IdsFueraDeLasOrdenesNoHacenNada) {
  for (HWND w : {principal, hwnd2, hwnd3}) {
    ShowWindow(w, SW_SHOWNORMAL);
    ventanas_prueba_bombear(0);
    // 0 and 11 lie just outside the control windows' 1 to 10, and 0xFFFF is the largest id the low
    // word holds.
    for (int32_t id : {0, 11, 4, 0xFFFF}) {
      // 4 is a motor command in the control windows, but lies past the main window's 1 to 3.
      if (w != principal && id == 4) continue;
      poner_estado({1, 8, 16, 1});
      uint32_t desde = tablero_ultimo_orden();
      sdl_falso_imagenes.clear();
      EXPECT_EQ(SendMessageA(w, WM_COMMAND, id, 0), 0);
      EXPECT_EQ(tablero_ultimo_orden(), desde) << id;
      EXPECT_EQ(estado_actual(), (EstadoGrua{1, 8, 16, 1}));
      EXPECT_TRUE(IsWindowVisible(w));
      EXPECT_TRUE(sdl_falso_imagenes.empty());
    }
  }
}

TEST_F(Procedimientos, ManualYAutomaticoMuestranSuVentana) {
  EXPECT_FALSE(IsWindowVisible(hwnd2));
  EXPECT_FALSE(IsWindowVisible(hwnd3));
  poner_estado({1, 0, 0, 1});
  uint32_t desde = tablero_ultimo_orden();
  // Compared again at the end, to show that a second "Manual" makes no new window.
  int32_t vivas = ventanas_prueba_vivas();
  EXPECT_EQ(SendMessageA(principal, WM_COMMAND, 1, 0), 0);
  EXPECT_TRUE(IsWindowVisible(hwnd2));
  EXPECT_FALSE(IsWindowVisible(hwnd3));
  EXPECT_EQ(SendMessageA(principal, WM_COMMAND, 2, 0), 0);
  EXPECT_TRUE(IsWindowVisible(hwnd2));
  EXPECT_TRUE(IsWindowVisible(hwnd3));
  // Shown again, and restored when minimised: the same window.
  ShowWindow(hwnd2, SW_MINIMIZE);
  // Lets the minimising take effect first; otherwise the restore would have nothing to undo.
  ventanas_prueba_bombear(50);
  EXPECT_EQ(SendMessageA(principal, WM_COMMAND, 1, 0), 0);
  ventanas_prueba_bombear(50);
  EXPECT_TRUE(IsWindowVisible(hwnd2));
  EXPECT_FALSE(IsIconic(hwnd2));
  EXPECT_EQ(ventanas_prueba_vivas(), vivas);
  EXPECT_EQ(tablero_ultimo_orden(), desde);
  // Opening the manual window leaves the mode at 1: it changes with a command inside a control
  // window, not by showing one.
  EXPECT_EQ(estado_actual(), (EstadoGrua{1, 0, 0, 1}));
}

// "Salir" with the watcher running in automatic mode on an active limit: the watcher is
// stopped first, so the 0 is the last byte; then everything closes and the loop may end.
TEST_F(Procedimientos, SalirApagaAlFinalYCierraTodo) {
  poner_estado({1, 4, 16, 1});
  // Input 1 in automatic mode sets the first motor to 2, so the watcher keeps writing 2 + 4 + 16 =
  // 22 until stopped.
  tablero_poner_entradas(1);
  vigilante_periodo_pruebas(5);
  hilo_vigilante = CreateThread(nullptr, 0, Comprobar_Sensor, nullptr, 0, nullptr);
  ASSERT_NE(hilo_vigilante, nullptr);
  auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits for a first reaction, so that "Salir" really meets a watcher at work; the five seconds
  // keep a failure from hanging the test.
  while (datos_escritos(0).empty() && std::chrono::steady_clock::now() < fin)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_FALSE(datos_escritos(0).empty());
  EXPECT_EQ(SendMessageA(principal, WM_COMMAND, 3, 0), 0);
  EXPECT_EQ(hilo_vigilante, nullptr);
  uint32_t ultimo = tablero_ultimo_orden();
  // Twelve of the watcher's 5 ms periods. Each cycle reads the inputs, so a watcher still alive
  // would raise the access number.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(tablero_ultimo_orden(), ultimo);
  std::vector<int32_t> d = datos_escritos(0);
  EXPECT_EQ(d.back(), 0);
  EXPECT_EQ(tablero_salidas(), 0);
  EXPECT_EQ(estado_actual(), (EstadoGrua{2, 4, 16, 1}));  // the reaction's, kept
  EXPECT_FALSE(IsWindow(principal));
  EXPECT_FALSE(IsWindow(hwnd2));
  EXPECT_FALSE(IsWindow(hwnd3));
  MSG m = {};
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 0u);
}

TEST_F(Procedimientos, CerrarLaPrincipalNoEscribeYTerminaElBucle) {
  // Opens the manual window first, so that the close is tested with a control window on screen.
  SendMessageA(principal, WM_COMMAND, 1, 0);
  poner_estado({2, 8, 0, 0});
  uint32_t desde = tablero_ultimo_orden();
  ASSERT_EQ(ventanas_prueba_cerrar(principal), 1);
  ventanas_prueba_despachar();
  // In contrast to "Salir", no 0 is written here, and the state below keeps its motors.
  EXPECT_EQ(tablero_ultimo_orden(), desde);
  EXPECT_FALSE(IsWindow(principal));
  EXPECT_FALSE(IsWindow(hwnd2));
  EXPECT_FALSE(IsWindow(hwnd3));
  EXPECT_EQ(estado_actual(), (EstadoGrua{2, 8, 0, 0}));
  MSG m = {};
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
}

}  // namespace
