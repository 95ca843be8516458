// SPDX-License-Identifier: MIT
// The window manager's frame around our windows, and owned windows kept above their owner,
// through the EWMH and ICCCM properties of X11.
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <poll.h>

#include "ventanas_interno.h"

bool marco_de_xid(unsigned long xid, int* izq, int* der, int* arr, int* aba) {
  if (!fl_display || !xid) return false;
  Atom extents = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", True);
  if (extents == None) return false;
  Atom tipo;
  int formato;
  unsigned long n = 0, resto = 0;
  unsigned char* datos = nullptr;
  if (XGetWindowProperty(fl_display, xid, extents, 0, 4, False, XA_CARDINAL, &tipo, &formato, &n,
                         &resto, &datos) != Success)
    return false;
  bool ok = datos && tipo == XA_CARDINAL && formato == 32 && n == 4;
  if (ok) {
    const long* v = reinterpret_cast<const long*>(datos);
    *izq = static_cast<int>(v[0]);
    *der = static_cast<int>(v[1]);
    *arr = static_cast<int>(v[2]);
    *aba = static_cast<int>(v[3]);
  }
  if (datos) XFree(datos);
  return ok;
}

namespace {

bool marco_sabido = false;
int marco[4];  // left, right, top, bottom

void esperar_ms(int ms) { poll(nullptr, 0, ms); }

// The window that property `a` of `donde` names, or None (also for a window that is gone).
Window ventana_en(Window donde, Atom a) {
  Atom tipo;
  int formato;
  unsigned long n = 0, resto = 0;
  unsigned char* d = nullptr;
  XErrorHandler antes = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int r = XGetWindowProperty(fl_display, donde, a, 0, 1, False, XA_WINDOW, &tipo, &formato, &n,
                             &resto, &d);
  XSync(fl_display, False);
  XSetErrorHandler(antes);
  Window w = (r == Success && d && n == 1) ? *reinterpret_cast<Window*>(d) : None;
  if (d) XFree(d);
  return w;
}

}  // namespace

bool hay_gestor() {
  Atom comprobar = XInternAtom(fl_display, "_NET_SUPPORTING_WM_CHECK", True);
  if (comprobar == None) return false;
  Window w = ventana_en(RootWindow(fl_display, fl_screen), comprobar);
  return w != None && ventana_en(w, comprobar) == w;
}

namespace {

// Events of our probe window: taken off the queue so that FLTK never sees them.
Bool es_de(Display*, XEvent* e, XPointer dato) {
  return e->xany.window == *reinterpret_cast<Window*>(dato) ? True : False;
}

// Asks the window manager which frame it would give a new normal window: a window that is
// never mapped, _NET_REQUEST_FRAME_EXTENTS, and the answer within 300 ms.
bool preguntar_marco(int* m) {
  Window raiz = RootWindow(fl_display, fl_screen);
  Window w = XCreateSimpleWindow(fl_display, raiz, 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(fl_display, w, PropertyChangeMask);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(fl_display, "_NET_REQUEST_FRAME_EXTENTS", False);
  e.xclient.format = 32;
  XSendEvent(fl_display, raiz, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  XFlush(fl_display);
  bool ok = false;
  for (int i = 0; i < 60 && !ok; ++i) {
    XEvent r;
    while (XCheckIfEvent(fl_display, &r, es_de, reinterpret_cast<XPointer>(&w))) {
    }
    ok = marco_de_xid(w, &m[0], &m[1], &m[2], &m[3]);
    if (!ok) esperar_ms(5);
  }
  XDestroyWindow(fl_display, w);
  XFlush(fl_display);
  return ok;
}

}  // namespace

void marco_ventana(int* izq, int* der, int* arr, int* aba) {
  *izq = *der = *arr = *aba = 0;
  if (!fl_display) return;
  if (!marco_sabido) {
    if (!hay_gestor()) return;  // without a window manager the client area is the window
    // Asked once: a manager that does not answer gives no frame to subtract.
    if (!preguntar_marco(marco)) marco[0] = marco[1] = marco[2] = marco[3] = 0;
    marco_sabido = true;
  }
  *izq = marco[0];
  *der = marco[1];
  *arr = marco[2];
  *aba = marco[3];
}

void mantener_encima(unsigned long xid, unsigned long xid_propietario) {
  if (!fl_display || !xid || !xid_propietario) return;
  XSetTransientForHint(fl_display, xid, xid_propietario);
  XFlush(fl_display);
}

int rectangulos_mapeados(RECT* destino, int max) {
  if (!fl_display) return 0;
  Window raiz, padre, *hijos = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(fl_display, RootWindow(fl_display, fl_screen), &raiz, &padre, &hijos, &n))
    return 0;
  int k = 0;
  // A window that goes away meanwhile is no error of ours.
  XErrorHandler antes = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  for (unsigned int i = 0; i < n && k < max; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(fl_display, hijos[i], &a) && a.map_state == IsViewable &&
        !a.override_redirect)
      destino[k++] = RECT{a.x, a.y, a.x + a.width + 2 * a.border_width,
                          a.y + a.height + 2 * a.border_width};
  }
  XSync(fl_display, False);
  XSetErrorHandler(antes);
  if (hijos) XFree(hijos);
  return k;
}
