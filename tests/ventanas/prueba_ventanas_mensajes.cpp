// SPDX-License-Identifier: MIT
// Send, post, the loop, the quit request, the default procedure and destruction order.
#include "ayuda.h"

#include <X11/Xatom.h>

#include <atomic>
#include <chrono>
#include <thread>


namespace {

TEST_F(Ventanas, SendMessageEsSincrono) {
  HWND h = crear("Prueba", "Ruzi", 100, 100);
  recibidos.clear();
  EXPECT_EQ(SendMessageA(h, WM_USER, 21, 5), 42);
  ASSERT_EQ(recibidos.size(), 1u);
  EXPECT_EQ(recibidos[0].h, h);
  EXPECT_EQ(recibidos[0].wParam, 21u);
  EXPECT_EQ(recibidos[0].lParam, 5);
  // WM_CLOSE sent to itself: the default procedure has destroyed it on return.
  EXPECT_EQ(SendMessageA(h, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(contar(WM_DESTROY, h), 1);
}

TEST_F(Ventanas, PostMessageEsperaAlBucle) {
  HWND h = crear("Prueba", "Ruzi", 100, 100);
  recibidos.clear();
  EXPECT_TRUE(PostMessageA(h, WM_USER, 3, 0));
  EXPECT_TRUE(PostMessageA(h, WM_USER + 1, 4, 0));
  EXPECT_TRUE(recibidos.empty());
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(DispatchMessageA(&m), 6);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 4u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  // A message for a window destroyed after it was posted is dropped at dispatch.
  PostMessageA(h, WM_USER, 1, 0);
  DestroyWindow(h);
  recibidos.clear();
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(DispatchMessageA(&m), 0);
  EXPECT_TRUE(recibidos.empty());
}

TEST_F(Ventanas, PostQuitMessageTerminaElBucleConSuCodigo) {
  HWND h = crear("Prueba", "Ruzi", 100, 100);
  PostMessageA(h, WM_USER, 1, 0);
  PostQuitMessage(7);
  MSG m;
  // Posted messages come first, then the quit request, once.
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Ventanas, UnMensajeDeOtroHiloDespiertaAGetMessage) {
  HWND h = crear("Prueba", "Ruzi", 100, 100);
  ShowWindow(h, SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(h));
  ventanas_prueba_despachar();
  std::atomic<bool> enviado{false};
  auto inicio = std::chrono::steady_clock::now();
  std::thread otro([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    enviado = true;
    PostMessageA(h, WM_CLOSE, 0, 0);
  });
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));  // blocks until the other thread posts
  otro.join();
  EXPECT_TRUE(enviado.load());
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(250));
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_CLOSE));
  DispatchMessageA(&m);
  EXPECT_FALSE(IsWindow(h));

  // The quit request from another thread wakes it as well.
  std::thread quitador([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PostQuitMessage(3);
  });
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  quitador.join();
  EXPECT_EQ(m.wParam, 3u);
}

// An FLTK timeout runs at the start of Fl::wait(); what it posts must still end the wait.
void publicar_desde_temporizador(void* h) { PostMessageA(static_cast<HWND>(h), WM_USER, 9, 0); }

TEST_F(Ventanas, UnMensajeDeUnTemporizadorDespiertaAGetMessage) {
  HWND h = crear("Prueba", "Ruzi", 100, 100);
  Fl::add_timeout(0.1, publicar_desde_temporizador, h);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(m.wParam, 9u);
}

// The window manager's close request, as the close box sends it.
void pedir_cierre(unsigned long xid) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(fl_display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(fl_display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(fl_display, xid, False, NoEventMask, &e);
  XFlush(fl_display);
}

LRESULT CALLBACK proc_que_oculta(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CLOSE) {
    recibidos.push_back(Recibido{h, m, w, l});
    ShowWindow(h, SW_HIDE);
    return 0;
  }
  return proc_registro(h, m, w, l);
}

TEST_F(Ventanas, CasillaDeCierreEntregaWmCloseYNadaMas) {
  ASSERT_NE(registrar_clase("Oculta", proc_que_oculta), 0);
  HWND h = crear("Oculta", "Manual", 300, 200);
  ShowWindow(h, SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(h));
  ventanas_prueba_info info;
  ASSERT_TRUE(ventanas_prueba_consultar(h, &info));
  recibidos.clear();
  pedir_cierre(info.xid);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_CLOSE));
  // Until the procedure answers, the window is as it was.
  EXPECT_TRUE(IsWindowVisible(h));
  ASSERT_TRUE(ventanas_prueba_consultar(h, &info));
  EXPECT_EQ(info.mostrada, 1);
  DispatchMessageA(&m);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(contar(WM_CLOSE, h), 1);
  EXPECT_EQ(contar(WM_DESTROY), 0);

  // The seam takes the same road; and Escape is no close request on Windows.
  ShowWindow(h, SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(h));
  EXPECT_EQ(ventanas_prueba_cerrar(h), 1);
  EXPECT_EQ(ventanas_prueba_despachar(), 1);
  EXPECT_EQ(contar(WM_CLOSE, h), 2);
  EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(Ventanas, EscapeNoCierraLaVentana) {
  HWND h = crear("Prueba", "Ruzi", 300, 200);
  ShowWindow(h, SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(h));
  ventanas_prueba_info info;
  ASSERT_TRUE(ventanas_prueba_consultar(h, &info));
  XSetInputFocus(fl_display, info.xid, RevertToParent, CurrentTime);
  XSync(fl_display, False);
  ASSERT_EQ(system("xdotool key --clearmodifiers Escape"), 0);
  ventanas_prueba_bombear(200);
  EXPECT_EQ(ventanas_prueba_despachar(), 0);
  EXPECT_TRUE(IsWindowVisible(h));
}

TEST_F(Ventanas, CerrarElDuenoDestruyePrimeroLasQuePosee) {
  quitar_al_destruir = true;
  HWND dueno = crear("Prueba", "Ruzi", 370, 200);
  HWND manual = crear("Prueba", "Manual", 560, 250, dueno);
  HWND automatico = crear("Prueba", "Automatico", 560, 250, dueno);
  HWND nieta = crear("Prueba", "Nieta", 100, 100, manual);
  HWND libre = crear("Prueba", "Libre", 100, 100);
  ShowWindow(dueno, SW_SHOWNORMAL);
  ShowWindow(manual, SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(manual));
  ventanas_prueba_info info;
  ASSERT_TRUE(ventanas_prueba_consultar(manual, &info));
  EXPECT_EQ(info.propietario, dueno);

  recibidos.clear();
  ventanas_prueba_cerrar(dueno);
  EXPECT_EQ(ventanas_prueba_despachar(), 1);  // WM_CLOSE -> DefWindowProcA -> DestroyWindow
  std::vector<HWND> destruidas;
  for (const Recibido& r : recibidos)
    if (r.mensaje == WM_DESTROY) destruidas.push_back(r.h);
  std::vector<HWND> esperadas = {nieta, manual, automatico, dueno};
  EXPECT_EQ(destruidas, esperadas);
  for (HWND x : esperadas) EXPECT_FALSE(IsWindow(x));
  EXPECT_TRUE(IsWindow(libre));
  EXPECT_EQ(ventanas_prueba_vivas(), 1);
  MSG m;
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 0u);
}

// Under a window manager an owned window is a transient of its owner's X window, also
// after the owner was hidden and shown again (its X window is then a new one).
TEST_F(Ventanas, LaPoseidaQuedaTransitoriaDeSuDueno) {
  HWND dueno = crear("Prueba", "Ruzi", 370, 200);
  HWND manual = crear("Prueba", "Manual", 560, 250, dueno);
  ShowWindow(dueno, SW_SHOWNORMAL);
  ShowWindow(manual, SW_SHOWNORMAL);
  ASSERT_TRUE(esperar_visible(manual));
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    ventanas_prueba_info d, p;
    ASSERT_TRUE(ventanas_prueba_consultar(dueno, &d));
    ASSERT_TRUE(ventanas_prueba_consultar(manual, &p));
    Window transitoria = 0;
    ASSERT_TRUE(XGetTransientForHint(fl_display, p.xid, &transitoria));
    EXPECT_EQ(transitoria, d.xid);
    ShowWindow(dueno, SW_HIDE);
    ShowWindow(dueno, SW_SHOWNORMAL);
    ASSERT_TRUE(esperar_visible(dueno));
  }
}

}  // namespace
