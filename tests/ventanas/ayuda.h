// SPDX-License-Identifier: MIT
// What the window-layer tests share: a procedure that records every message, a fixture
// that starts each test afresh, and waits for the X server.
#pragma once

// gtest first: X11's macros (None, Bool, ...) would break its templates.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <vector>

#include "ventanas.h"
#include "ventanas_prueba.h"

struct Recibido {
  HWND h;
  UINT mensaje;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<Recibido> recibidos;
inline LRESULT respuesta_a_crear = 0;  // what the recording procedure answers WM_CREATE
inline bool quitar_al_destruir = false;

// Records, answers WM_CREATE with respuesta_a_crear, WM_USER with wParam * 2, and leaves
// everything else to DefWindowProcA.
inline LRESULT CALLBACK proc_registro(HWND h, UINT m, WPARAM w, LPARAM l) {
  recibidos.push_back(Recibido{h, m, w, l});
  if (m == WM_CREATE) return respuesta_a_crear;
  if (m == WM_USER) return static_cast<LRESULT>(w * 2);
  if (m == WM_DESTROY && quitar_al_destruir) PostQuitMessage(0);
  return DefWindowProcA(h, m, w, l);
}

inline ATOM registrar_clase(const char* nombre, WNDPROC proc = proc_registro) {
  WNDCLASSEXA c{};
  c.cbSize = sizeof c;
  c.style = CS_DBLCLKS;
  c.lpfnWndProc = proc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  c.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
  c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  c.hbrBackground = reinterpret_cast<HBRUSH>(1);
  c.lpszClassName = nombre;
  return RegisterClassExA(&c);
}

inline HWND crear(const char* clase, const char* titulo, int ancho, int alto, HWND dueno = nullptr,
                  DWORD estilo = WS_OVERLAPPEDWINDOW) {
  return CreateWindowExA(0, clase, titulo, estilo, CW_USEDEFAULT, CW_USEDEFAULT, ancho, alto, dueno,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

inline int contar(UINT mensaje, HWND h = nullptr) {
  int n = 0;
  for (const Recibido& r : recibidos)
    if (r.mensaje == mensaje && (!h || r.h == h)) ++n;
  return n;
}

// True when a window manager runs on the display (openbox under con_xvfb.sh --wm).
inline bool hay_gestor() {
  Atom a = XInternAtom(fl_display, "_NET_SUPPORTING_WM_CHECK", True);
  if (a == None) return false;
  Atom tipo;
  int formato;
  unsigned long n = 0, resto = 0;
  unsigned char* d = nullptr;
  XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), a, 0, 1, False, AnyPropertyType,
                     &tipo, &formato, &n, &resto, &d);
  if (d) XFree(d);
  return n == 1;
}

// Pumps until the window's X window is viewable (mapped and drawn once); false after 5 s.
inline bool esperar_visible(HWND h) {
  for (int i = 0; i < 500; ++i) {
    ventanas_prueba_bombear(10);
    ventanas_prueba_info info;
    if (!ventanas_prueba_consultar(h, &info) || !info.xid) continue;
    XWindowAttributes a;
    if (XGetWindowAttributes(fl_display, info.xid, &a) && a.map_state == IsViewable) {
      ventanas_prueba_bombear(30);
      return true;
    }
  }
  return false;
}

class Ventanas : public ::testing::Test {
 protected:
  void SetUp() override {
    ventanas_prueba_reiniciar();
    recibidos.clear();
    respuesta_a_crear = 0;
    quitar_al_destruir = false;
    ASSERT_NE(registrar_clase("Prueba"), 0);
  }
  void TearDown() override {
    ventanas_prueba_reiniciar();
    ventanas_prueba_bombear(0);
    EXPECT_EQ(ventanas_prueba_vivas(), 0);
  }
};
