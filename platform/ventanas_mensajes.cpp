// SPDX-License-Identifier: MIT
// The message queue and loop of the Win32 subset: post, send, get, peek, dispatch, the
// default procedure and the quit request. FLTK's events (clicks, the close box) arrive
// inside Fl::wait() and are queued there; procedures run only from dispatch or send.
#include <FL/Fl.H>

#include <atomic>
#include <deque>
#include <mutex>

#include "ventanas_interno.h"

bool ventanas_iniciadas();

namespace {

// Never destroyed: any thread may post while the exit list runs.
std::mutex cerrojo_cola;
std::deque<MSG>& cola = *new std::deque<MSG>;
bool salir_pedido = false;
int codigo_salida = 0;

// Takes the next message: posted ones first, then the quit request (as Windows does).
// False when there is none.
bool tomar(MSG* m, bool quitar) {
  std::lock_guard<std::mutex> g(cerrojo_cola);
  if (!cola.empty()) {
    *m = cola.front();
    if (quitar) cola.pop_front();
    return true;
  }
  if (salir_pedido) {
    *m = MSG{};
    m->message = WM_QUIT;
    m->wParam = static_cast<WPARAM>(codigo_salida);
    if (quitar) salir_pedido = false;
    return true;
  }
  return false;
}

// Also on the GUI thread: a message queued by a timeout callback, which runs at the start
// of Fl::wait(), would otherwise wait for the next event. Before the GUI thread has
// started the layer there is no loop to wake.
void despertar() {
  if (ventanas_iniciadas()) Fl::awake();
}

}  // namespace

void encolar_mensaje(HWND h, UINT mensaje, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> g(cerrojo_cola);
    MSG m{};
    m.hwnd = h;
    m.message = mensaje;
    m.wParam = wParam;
    m.lParam = lParam;
    cola.push_back(m);
  }
  despertar();
}

int mensajes_en_cola() {
  std::lock_guard<std::mutex> g(cerrojo_cola);
  return static_cast<int>(cola.size());
}

void vaciar_cola() {
  std::lock_guard<std::mutex> g(cerrojo_cola);
  cola.clear();
  salir_pedido = false;
  codigo_salida = 0;
}

BOOL PostMessageA(HWND h, UINT mensaje, WPARAM wParam, LPARAM lParam) {
  if (h && !ventana_viva(h)) return FALSE;
  encolar_mensaje(h, mensaje, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int codigo) {
  {
    std::lock_guard<std::mutex> g(cerrojo_cola);
    salir_pedido = true;
    codigo_salida = codigo;
  }
  despertar();
}

BOOL GetMessageA(MSG* m, HWND, UINT, UINT) {
  ventanas_iniciar();
  for (;;) {
    if (tomar(m, true)) return m->message == WM_QUIT ? FALSE : TRUE;
    // Blocks until FLTK has handled events or another thread has called Fl::awake().
    Fl::wait(1e20);
  }
}

BOOL PeekMessageA(MSG* m, HWND, UINT, UINT, UINT quitar) {
  ventanas_iniciar();
  Fl::check();
  return tomar(m, (quitar & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* m) {
  if (!m || m->message == WM_QUIT) return 0;
  return SendMessageA(m->hwnd, m->message, m->wParam, m->lParam);
}

LRESULT SendMessageA(HWND h, UINT mensaje, WPARAM wParam, LPARAM lParam) {
  Ventana* v = ventana_de(h);
  if (!v) return 0;
  if (v->boton) {
    // A button's own procedure: BM_CLICK is a click, answered as WM_COMMAND to the parent.
    if (mensaje == BM_CLICK)
      SendMessageA(v->padre, WM_COMMAND, MAKEWPARAM(v->id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(h));
    return 0;
  }
  return v->proc(h, mensaje, wParam, lParam);
}

LRESULT DefWindowProcA(HWND h, UINT mensaje, WPARAM, LPARAM) {
  if (mensaje == WM_CLOSE) DestroyWindow(h);
  return 0;
}
