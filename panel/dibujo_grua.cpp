// SPDX-License-Identifier: MIT
#include "dibujo_grua.h"

#include "disposicion.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <cmath>
#include <cstdio>

namespace {

// Paints a crane in two views from three axis positions, an input byte and a model flag.
// dibujo_grua_poner compares a new state with the one stored in the widget, stores it if it
// differs enough and marks the widget for redraw. FLTK calls draw() later, which works out the
// pixel positions afresh from the stored fields. The pointer given to dibujo_grua_poner must
// therefore come from dibujo_grua_crear.
constexpr double PI = 3.14159265358979323846;

// Plain data for the drawing; the widget only adds draw().
class DibujoGrua : public Fl_Widget {
 public:
  DibujoGrua(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
    box(FL_DOWN_BOX);
    color(fl_rgb_color(236, 242, 250));
  }
  // Turning at 0.5 points the jib straight up in the top view (90 degrees); rail and rope at 0 put
  // the trolley by the tower and the hook at its highest.
  EjesGrua ejes{0.5f, 0.0f, 0.0f};
  uint8_t entradas = 0;
  bool modelo = false;

 protected:
  void draw() override;
};

// The uchar casts keep the low byte of each shift: 0xDCA01E gives 220, 160, 30.
const Fl_Color ACERO = fl_rgb_color(uchar(disposicion::COLOR_PLUMA >> 16),
                                    uchar(disposicion::COLOR_PLUMA >> 8),
                                    uchar(disposicion::COLOR_PLUMA));
const Fl_Color ACERO_OSCURO = fl_rgb_color(150, 100, 10);
const Fl_Color LIMITE_ACTIVO = fl_rgb_color(220, 30, 30);
const Fl_Color LIMITE_LIBRE = fl_rgb_color(120, 160, 120);

float acotar(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Centred on (x, y). It leaves black as the current colour, so set the colour again before drawing
// anything else.
void limite(int x, int y, bool activo) {
  fl_color(activo ? LIMITE_ACTIVO : LIMITE_LIBRE);
  fl_rectf(x - 5, y - 5, 10, 10);
  fl_color(FL_BLACK);
  fl_rect(x - 5, y - 5, 10, 10);
}

// Turning left is counter-clockwise as seen from above.
double angulo_de(float giro) { return disposicion::planta_grados(giro) * PI / 180.0; }

void DibujoGrua::draw() {
  draw_box();
  // The inset of 2 keeps the drawing off the box's border. The clip is a stack: a return before
  // fl_pop_clip would leave it in force for widgets drawn later.
  fl_push_clip(x() + 2, y() + 2, w() - 4, h() - 4);
  // Out-of-range axes are held at the ends of their travel, both in the picture and in the figures
  // printed below it.
  const float giro = acotar(ejes.giro), cuerda = acotar(ejes.cuerda), rail = acotar(ejes.rail);
  auto activa = [this](int n) { return (entradas >> (n - 1)) & 1; };

  // Top view.
  const int cx = x() - disposicion::GRUA_X + disposicion::PLANTA_CX;
  // Taking off GRUA_Y and adding PLANTA_CY makes the centre relative to the widget: y() + 140.
  const int cy = y() - disposicion::GRUA_Y + disposicion::PLANTA_CY;
  const int radio = disposicion::PLANTA_RADIO;
  fl_font(FL_HELVETICA_BOLD, 12);
  fl_color(FL_BLACK);
  fl_draw("Planta (giro)", x() + 10, y() + 18);
  fl_color(fl_rgb_color(200, 205, 215));
  fl_pie(cx - radio, cy - radio, 2 * radio, 2 * radio, -45.0, 225.0);
  fl_color(fl_rgb_color(150, 155, 165));
  fl_arc(cx - radio, cy - radio, 2 * radio, 2 * radio, -45.0, 225.0);
  const double a0 = angulo_de(0.0f), a1 = angulo_de(1.0f);
  // Screen y grows downwards, so the sine is subtracted. At turning 0 the angle is 225 degrees and
  // both offsets truncate to -56, which puts E1 at cx - 56, cy + 56, the lower left.
  limite(cx + int(radio * std::cos(a0)), cy - int(radio * std::sin(a0)), activa(1));
  limite(cx + int(radio * std::cos(a1)), cy - int(radio * std::sin(a1)), activa(2));
  fl_font(FL_HELVETICA, 11);
  fl_color(FL_BLACK);
  fl_draw("E1", cx + int(radio * std::cos(a0)) - 24, cy - int(radio * std::sin(a0)) + 16);
  fl_draw("E2", cx + int(radio * std::cos(a1)) + 8, cy - int(radio * std::sin(a1)) + 16);
  const double a = angulo_de(giro);
  const int punta_x = cx + int((radio - 6) * std::cos(a)),
            punta_y = cy - int((radio - 6) * std::sin(a));
  const int cola_x = cx - int(22 * std::cos(a)), cola_y = cy + int(22 * std::sin(a));
  // The colour goes before the line style because on Windows FLTK may lose the style when the
  // colour changes.
  fl_color(ACERO);
  fl_line_style(FL_SOLID, 7);
  fl_line(cola_x, cola_y, punta_x, punta_y);
  // The line style persists, so without this the later outlines and lines would be 7 pixels thick.
  fl_line_style(FL_SOLID, 0);
  fl_color(fl_rgb_color(90, 90, 90));
  fl_rectf(cola_x - 6, cola_y - 6, 12, 12);
  fl_color(ACERO_OSCURO);
  fl_pie(cx - 8, cy - 8, 16, 16, 0.0, 360.0);
  // With a radius of 80 the trolley runs from 14 to 68 pixels out, clear of the hub and short of
  // the jib's tip at 74.
  const double r_carro = 14 + rail * (radio - 26);
  const int carro_x = cx + int(r_carro * std::cos(a)), carro_y = cy - int(r_carro * std::sin(a));
  fl_color(fl_rgb_color(40, 70, 160));
  fl_rectf(carro_x - 5, carro_y - 5, 11, 11);

  // Side view.
  const int x0 = x() + 192, suelo = y() + h() - 44, pluma_y = y() + 58;
  const int torre_x = x0 + 28, punta = x0 + 152, carro_min = torre_x + 22, carro_max = punta - 10;
  fl_font(FL_HELVETICA_BOLD, 12);
  fl_color(FL_BLACK);
  fl_draw("Alzado (cuerda, rail)", x0, y() + 18);
  fl_color(fl_rgb_color(150, 130, 100));
  fl_rectf(x0 - 5, suelo, 186, 6);
  fl_color(ACERO);
  fl_rectf(torre_x - 5, pluma_y, 10, suelo - pluma_y);
  fl_color(ACERO_OSCURO);
  for (int yy = pluma_y + 10; yy < suelo; yy += 16) fl_line(torre_x - 5, yy, torre_x + 5, yy + 16);
  fl_color(ACERO);
  fl_rectf(x0 - 5, pluma_y - 6, punta - x0 + 5, 8);
  fl_color(fl_rgb_color(90, 90, 90));
  fl_rectf(x0 - 5, pluma_y + 2, 18, 16);
  const int carro = carro_min + int(rail * (carro_max - carro_min));
  const int gancho_min = pluma_y + 24, gancho_max = suelo - 14;
  // Rope 0 is the hook up, 1 is down. At the layout's height of 296 the travel is 156 pixels, so
  // 0.5 lowers the hook by 78.
  const int gancho = gancho_min + int(cuerda * (gancho_max - gancho_min));
  fl_color(FL_BLACK);
  fl_line(carro, pluma_y + 8, carro, gancho);
  fl_color(fl_rgb_color(40, 70, 160));
  fl_rectf(carro - 8, pluma_y + 2, 17, 8);
  fl_color(fl_rgb_color(60, 60, 60));
  fl_line_style(FL_SOLID, 3);
  fl_arc(carro - 6, gancho, 12, 12, 180.0, 360.0);
  fl_line(carro + 6, gancho + 6, carro + 6, gancho + 2);
  fl_line_style(FL_SOLID, 0);
  // Limit switches where the real crane has them.
  limite(carro_min - 8, pluma_y - 12, activa(6));
  // E5 marks rail 1, the far end, and E6 rail 0, by the tower; below, E4 marks rope 0 and E3 rope
  // 1.
  limite(carro_max + 8, pluma_y - 12, activa(5));
  limite(x0 + 172, gancho_min, activa(4));
  limite(x0 + 172, gancho_max, activa(3));
  fl_font(FL_HELVETICA, 11);
  fl_color(FL_BLACK);
  fl_draw("E6", carro_min - 16, pluma_y - 20);
  fl_draw("E5", carro_max, pluma_y - 20);
  fl_draw("E4", x0 + 150, gancho_min + 4);
  fl_draw("E3", x0 + 150, gancho_max + 4);

  char texto[96];
  std::snprintf(texto, sizeof texto, "giro %.2f   cuerda %.2f   rail %.2f", giro, cuerda, rail);
  fl_font(FL_COURIER, 12);
  fl_draw(texto, x() + 10, y() + h() - 24);
  fl_font(FL_HELVETICA, 11);
  fl_color(modelo ? fl_rgb_color(20, 110, 20) : fl_rgb_color(150, 40, 40));
  fl_draw(modelo ? "modelo en marcha: las salidas mueven la grúa"
                 : "modelo parado: la grúa no se mueve",
          x() + 10, y() + h() - 8);
  fl_pop_clip();
}

// Differences below what the drawing can show do not cost a redraw.
bool distinto(float a, float b) { return std::fabs(a - b) > 0.002f; }

}  // namespace

Fl_Widget* dibujo_grua_crear(int x, int y, int w, int h) { return new DibujoGrua(x, y, w, h); }

void dibujo_grua_poner(Fl_Widget* dibujo, EjesGrua ejes, uint8_t entradas, bool modelo) {
  auto* d = static_cast<DibujoGrua*>(dibujo);
  // The comparison is with the last stored axes, and a skipped call leaves them alone, so slow
  // movement adds up: steps of 0.0015 are skipped once and stored at the second, when the
  // difference is 0.003.
  if (!distinto(d->ejes.giro, ejes.giro) && !distinto(d->ejes.cuerda, ejes.cuerda) &&
      !distinto(d->ejes.rail, ejes.rail) && d->entradas == entradas && d->modelo == modelo)
    return;
  d->ejes = ejes;
  d->entradas = entradas;
  d->modelo = modelo;
  d->redraw();
}
