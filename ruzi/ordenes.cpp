// SPDX-License-Identifier: MIT
// The control windows' buttons and commands, as data.
#include "ordenes.h"

#include <mutex>

#include "estado_grua.h"
#include "imagen.h"
#include "io.h"
#include "ventanas_ruzi.h"

namespace {

struct BotonControl {
  int32_t id;
  const char* titulo;  // Windows-1252
  int32_t x, y;
};

const BotonControl botones_control[10] = {
    {1, "Girar Izquierda", 10, 20}, {2, "Parar Giro", 200, 20},   {3, "Girar Derecha", 390, 20},
    {4, "Soltar Cuerda", 10, 70},   {5, "Parar Cuerda", 200, 70}, {6, "Recoger Cuerda", 390, 70},
    {7, "Rail Atr\xE1s", 10, 120},  {8, "Parar Rail", 200, 120},  {9, "Rail Adelante", 390, 120},
    {10, "Volver", 200, 170},
};

// Commands 1-9 by id - 1: the motor they set, its value, and the picture of a motion.
struct OrdenMotor {
  int32_t* motor;
  int32_t valor;
  const char* imagen;  // null for the stop commands
};

const OrdenMotor ordenes_motor[9] = {
    {&motor1, 1, "gruagiro1.bmp"},
    {&motor1, 0, nullptr},
    {&motor1, 2, "gruagiro2.bmp"},
    {&motor2, 4, "gruacuerdaabajo.bmp"},
    {&motor2, 0, nullptr},
    {&motor2, 8, "gruacuerdaarriba.bmp"},
    {&motor3, 16, "gruabarradentro.bmp"},
    {&motor3, 0, nullptr},
    {&motor3, 32, "gruabarrafuera.bmp"},
};

const int32_t ORDEN_VOLVER = 10;

}  // namespace

void crear_boton(HWND padre, int32_t id, const char* titulo, int32_t x, int32_t y) {
  CreateWindowExA(0, "button", titulo, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, x, y, 150, 40,
                  padre, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), instancia, nullptr);
}

void crear_botones_control(HWND ventana) {
  for (const BotonControl& b : botones_control) crear_boton(ventana, b.id, b.titulo, b.x, b.y);
}

void orden_control(HWND ventana, int32_t id, int32_t modo, bool con_imagenes) {
  if (id >= 1 && id <= 9) {
    const OrdenMotor& o = ordenes_motor[id - 1];
    // The picture is drawn before the step, not inside it: setting the video mode takes
    // a while, and the board lock is held for port accesses only. Nothing but the watcher
    // looks at the crane state meanwhile, so this is the same as drawing between the
    // stores and the write.
    if (con_imagenes && o.imagen) mostrar_imagen(o.imagen);
    // The watcher cannot slip between the stores and the write: the board ends with
    // whichever of the two came last, whole.
    GuardaTablero g(cerrojo_tablero);
    *o.motor = o.valor;
    dato = modo;
    actualizar_salidas();
  } else if (id == ORDEN_VOLVER) {
    {
      GuardaTablero g(cerrojo_tablero);
      dato = modo;
      apagar_salidas();
    }
    SendMessageA(ventana, WM_CLOSE, 0, 0);
  }
}

LRESULT procedimiento_control(HWND ventana, UINT mensaje, WPARAM wParam, LPARAM lParam,
                              int32_t modo, bool con_imagenes) {
  switch (mensaje) {
    case WM_CREATE: crear_botones_control(ventana); return 0;
    case WM_COMMAND: orden_control(ventana, LOWORD(wParam), modo, con_imagenes); return 0;
    case WM_CLOSE:
      // Hidden, not destroyed: the window lives as long as the main window.
      ShowWindow(ventana, SW_HIDE);
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(ventana, mensaje, wParam, lParam);
  }
}
