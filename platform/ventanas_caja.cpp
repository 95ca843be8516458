// SPDX-License-Identifier: MIT
// MessageBoxA: a small modal FLTK window with the text and OK (and Cancel) buttons.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "ventanas_interno.h"

namespace {

int respuesta = 0;  // of the box being shown; 0 while the user has not answered

// Fl::awake(): an answer given from a timeout callback runs at the start of Fl::wait(),
// which would then block; the wake makes it return.
void al_aceptar(Fl_Widget*, void*) {
  respuesta = IDOK;
  Fl::awake();
}
void al_cancelar(Fl_Widget*, void*) {
  respuesta = IDCANCEL;
  Fl::awake();
}

}  // namespace

int MessageBoxA(HWND, LPCSTR texto, LPCSTR titulo, UINT tipo) {
  ventanas_iniciar();
  bool con_cancelar = (tipo & 0xF) == MB_OKCANCEL;
  int automatica = prueba_respuesta_caja(texto, titulo);
  if (automatica) return (automatica == IDCANCEL && !con_cancelar) ? IDOK : automatica;
  ventanas_iniciar_pantalla();

  std::string t = etiqueta_utf8(texto ? texto : "");
  std::string c = texto_utf8(titulo ? titulo : "Error");
  fl_font(FL_HELVETICA, 14);
  int tw = 0, th = 0;
  fl_measure(t.c_str(), tw, th);
  int bw = 90, bh = 28, sep = 12;
  int ancho = tw + 2 * 24;
  int minimo = (con_cancelar ? 2 * bw + sep : bw) + 2 * 24;
  if (ancho < minimo) ancho = minimo;
  int alto = th + 24 + 20 + bh + 14;

  Fl_Group* antes = Fl_Group::current();
  Fl_Group::current(nullptr);
  Fl_Window* w = new Fl_Window(ancho, alto);
  w->copy_label(c.c_str());
  Fl_Box* caja = new Fl_Box(24, 20, ancho - 48, th + 4);
  caja->copy_label(t.c_str());
  caja->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
  int by = alto - bh - 14;
  if (con_cancelar) {
    int x0 = (ancho - (2 * bw + sep)) / 2;
    Fl_Return_Button* ok = new Fl_Return_Button(x0, by, bw, bh, "Aceptar");
    ok->callback(al_aceptar);
    Fl_Button* no = new Fl_Button(x0 + bw + sep, by, bw, bh, "Cancelar");
    no->callback(al_cancelar);
    no->shortcut(FL_Escape);
    w->callback(al_cancelar);  // close box and Escape: Cancel, as on Windows
  } else {
    Fl_Return_Button* ok = new Fl_Return_Button((ancho - bw) / 2, by, bw, bh, "Aceptar");
    ok->callback(al_aceptar);
    ok->shortcut(FL_Escape);
    w->callback(al_aceptar);
  }
  w->end();
  Fl_Group::current(antes);
  w->position((Fl::w() - ancho) / 2, (Fl::h() - alto) / 2);
  w->set_modal();
  w->show();

  int anterior = respuesta;
  respuesta = 0;
  while (respuesta == 0) Fl::wait(1e20);
  int r = respuesta;
  respuesta = anterior;
  w->hide();
  delete w;
  return r;
}
