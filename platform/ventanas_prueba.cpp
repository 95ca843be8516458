// SPDX-License-Identifier: MIT
// The test seams of ventanas_prueba.h.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <strings.h>

#include <chrono>
#include <string>

#include "ventanas_interno.h"
#include "ventanas_prueba.h"

namespace {

// State of the seams: the setters below arm it, the layer reads it back through
// prueba_registro_falla and prueba_respuesta_caja, and ventanas_prueba_reiniciar clears it. It has
// no lock, so it relies on everything running on the GUI thread.
std::string clase_que_falla;
int registros_hasta_fallo = 0;
int respuesta_automatica = 0;
int cajas = 0;
std::string texto_caja, titulo_caja;

}  // namespace

// The name match lasts until it is changed, while the countdown fires once. Armed with 2, the
// first call leaves 1 and passes, the second reaches 0 and fails, and later calls skip it. The
// countdown advances even when the name has already matched.
bool prueba_registro_falla(const char* clase) {
  bool falla = !clase_que_falla.empty() && strcasecmp(clase_que_falla.c_str(), clase) == 0;
  if (registros_hasta_fallo > 0 && --registros_hasta_fallo == 0) falla = true;
  return falla;
}

// Records the box even when the answer is 0, so boxes that are really shown count too.
int prueba_respuesta_caja(const char* texto, const char* titulo) {
  ++cajas;
  texto_caja = texto ? texto : "";
  titulo_caja = titulo ? titulo : "";
  return respuesta_automatica;
}

// An empty name is the disarmed state, so passing "" stops the failures just as null does.
void ventanas_prueba_fallar_registro(const char* clase) { clase_que_falla = clase ? clase : ""; }
void ventanas_prueba_fallar_registro_n(int n) { registros_hasta_fallo = n > 0 ? n : 0; }
void ventanas_prueba_responder_cajas(int respuesta) { respuesta_automatica = respuesta; }
int ventanas_prueba_cajas() { return cajas; }
const char* ventanas_prueba_texto_caja() { return texto_caja.c_str(); }
const char* ventanas_prueba_titulo_caja() { return titulo_caja.c_str(); }

int ventanas_prueba_pulsar(HWND ventana, int id) {
  Ventana* b = ventana_de(GetDlgItem(ventana, id));
  if (!b) return 0;
  b->boton->do_callback();
  return 1;
}

int ventanas_prueba_cerrar(HWND ventana) {
  Ventana* v = ventana_de(ventana);
  // A button's handle is refused too: its record has no `ventana`.
  if (!v || !v->ventana) return 0;
  // Without an FLTK event in hand, as the window manager's close request comes.
  encolar_mensaje(ventana, WM_CLOSE, 0, 0);
  return 1;
}

int ventanas_prueba_bombear(int ms) {
  ventanas_iniciar();
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The deadline is tested after the work, so 0 ms still makes one full pass. Waits are cut to 10
  // ms so that the XSync is repeated: with 25 ms left and no events, they last about 10, 10 and 5.
  for (;;) {
    if (fl_display) XSync(fl_display, False);  // what was asked of the server has come back
    Fl::check();
    auto falta = fin - std::chrono::steady_clock::now();
    if (falta <= std::chrono::steady_clock::duration::zero()) break;
    double s = std::chrono::duration<double>(falta).count();
    Fl::wait(s < 0.01 ? s : 0.01);
  }
  return mensajes_en_cola();
}

int ventanas_prueba_despachar() {
  int n = 0;
  MSG m;
  // Looks before taking, because removing WM_QUIT would clear the quit request. New messages join
  // at the back, so the second peek takes the one just seen. Messages posted by a procedure are
  // dispatched in this same run.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) && m.message != WM_QUIT) {
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    DispatchMessageA(&m);
    ++n;
  }
  return n;
}

int ventanas_prueba_consultar(HWND h, ventanas_prueba_info* info) {
  Ventana* v = ventana_de(h);
  if (!v || !info) return 0;
  *info = ventanas_prueba_info{};
  info->visible = IsWindowVisible(h);
  info->titulo = v->titulo.c_str();
  info->titulo_utf8 = v->titulo_utf8.c_str();
  if (v->boton) {
    Ventana* p = ventana_de(v->padre);
    info->boton = 1;
    info->mostrada = p->ventana->shown() && v->boton->visible();
    info->x = v->boton->x();
    info->y = v->boton->y();
    info->ancho = v->boton->w();
    info->alto = v->boton->h();
    info->xid = p->ventana->shown() ? fl_xid(p->ventana) : 0;
    info->id = v->id;
    info->padre = v->padre;
    return 1;
  }
  Fl_Window* w = v->ventana;
  info->mostrada = w->shown();
  info->ancho = w->w();
  info->alto = w->h();
  info->propietario = v->propietario;
  RECT r;
  GetWindowRect(h, &r);
  info->x = w->x();
  info->y = w->y();
  // For a shown window the X server's answer replaces FLTK's own position, giving the client
  // corner relative to the root window.
  if (w->shown()) {
    info->xid = fl_xid(w);
    Window hijo;
    XTranslateCoordinates(fl_display, info->xid, RootWindow(fl_display, fl_screen), 0, 0, &info->x,
                          &info->y, &hijo);
  }
  // The frame is what the outer rectangle has beyond the client area. With r = (100, 100, 308,
  // 230) and a 200x100 client at (104, 126), it is left 4, top 26, right 4, bottom 4.
  info->marco_izq = static_cast<int>(info->x - r.left);
  info->marco_arr = static_cast<int>(info->y - r.top);
  info->marco_der = static_cast<int>(r.right - (info->x + info->ancho));
  info->marco_aba = static_cast<int>(r.bottom - (info->y + info->alto));
  return 1;
}

int ventanas_prueba_ventanas(HWND* destino, int max) { return ventanas_lista(destino, max); }

int ventanas_prueba_vivas() {
  HWND lista[256];
  return ventanas_lista(lista, 256);
}

void ventanas_prueba_reiniciar() {
  HWND lista[256];
  int n = ventanas_lista(lista, 256);
  // The list is a copy, so a later handle may already be stale when its turn comes.
  for (int i = 0; i < n; ++i) DestroyWindow(lista[i]);  // owners take their owned along
  olvidar_clases();
  // Emptied after the windows are destroyed, since their procedures may post messages or request
  // quitting on WM_DESTROY. The automatic answer is likewise dropped only later, so it still
  // covers boxes raised during destruction.
  vaciar_cola();
  clase_que_falla.clear();
  registros_hasta_fallo = 0;
  respuesta_automatica = 0;
  cajas = 0;
  texto_caja.clear();
  titulo_caja.clear();
}
