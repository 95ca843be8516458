// The window manager's frame around our windows, and owned windows kept above their owner,
// through the EWMH and ICCCM properties of X11.
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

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

void marco_ventana(int* izq, int* der, int* arr, int* aba) { *izq = *der = *arr = *aba = 0; }

void mantener_encima(unsigned long xid, unsigned long xid_propietario) {
  if (!fl_display || !xid || !xid_propietario) return;
  XSetTransientForHint(fl_display, xid, xid_propietario);
  XFlush(fl_display);
}
