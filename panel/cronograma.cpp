// SPDX-License-Identifier: MIT
#include "cronograma.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>

#include "disposicion.h"
#include "nombres_lineas.h"

namespace {

using namespace disposicion;

// Draws the board's recent past as a scrolling chart: sixteen digital rows and four analog ones,
// from the samples in `historial`. cronograma_crear must run first, since it stores the clock and
// builds the widgets the other functions use. cronograma_anadir stores a sample and moves
// fin_vista, the right edge from which Trazos::draw works out every position; the desplazar timer
// then keeps the view moving until no edge is left in it. Pausing freezes fin_vista while samples
// are still stored. All state is at file level, so there is one chart per program.
constexpr int64_t NS_S = 1000000000;
// The longest window, and a bound on what is kept while paused beside a very busy board.
constexpr int64_t GUARDAR_NS = 60 * NS_S;
constexpr size_t MAX_MUESTRAS = size_t(1) << 18;
// The view scrolls one pixel at a time, but no faster than this.
constexpr double PASO_MIN_S = 0.04;

// Must be the clock that stamps the samples, as its value is compared with their ns.
int64_t (*reloj)() = nullptr;
std::deque<MuestraCronograma> historial;  // oldest first, ns never decreasing
int ventana_s = VENTANAS[VENTANA_INICIAL];
bool en_pausa = false;
int64_t fin_vista = 0;  // board clock at the right edge
// True while a desplazar timeout is pending, so that a second chain of timeouts is not started
// beside it.
bool desplazando = false;
uint64_t perdidos = 0;

Fl_Widget* trazos;
Fl_Button* boton_pausa;
Fl_Box* estado;
// Fl_Widget::label keeps the pointer it is given, so the text has to outlive mostrar_estado.
std::string texto_estado;

// Splits 0xRRGGBB: 0x1E90FF gives 30, 144, 255.
Fl_Color color_de(int rrggbb) {
  return fl_rgb_color(uchar(rrggbb >> 16), uchar(rrggbb >> 8), uchar(rrggbb));
}

int64_t ventana_ns() { return int64_t(ventana_s) * NS_S; }

// Times outside the window are pinned to its edges. The right edge is TRAZO_X + TRAZO_W, one past
// the last column drawn.
int x_de(int64_t ns) {
  const int64_t antes = fin_vista - ns;
  if (antes <= 0) return TRAZO_X + TRAZO_W;
  if (antes >= ventana_ns()) return TRAZO_X;
  return crono_x(antes, ventana_s);
}

// Label and minor tick spacing per window, in milliseconds.
void marcas(int* etiqueta_ms, int* menor_ms) {
  // Each label spacing is a multiple of the minor one, because draw labels only the ticks it steps
  // on: the 10 s window steps by 1 s and labels every second tick.
  switch (ventana_s) {
    case 5:
      *etiqueta_ms = 1000;
      *menor_ms = 500;
      break;
    case 10:
      *etiqueta_ms = 2000;
      *menor_ms = 1000;
      break;
    case 30:
      *etiqueta_ms = 5000;
      *menor_ms = 1000;
      break;
    default:
      *etiqueta_ms = 10000;
      *menor_ms = 2000;
      break;
  }
}

class Trazos : public Fl_Widget {
 public:
  Trazos(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}

 protected:
  void draw() override;
};

// Index of the sample in force at the left edge, or -1 when the first one comes later
// (nothing is known before it).
long primera_visible() {
  const int64_t t0 = fin_vista - ventana_ns();
  // Finds the first sample after the left edge; the one before it is in force there. With samples
  // at 2, 5 and 9 s and the edge at 6 s, the result is index 1, the sample at 5 s. The binary
  // search needs ns never to decrease, which cronograma_anadir ensures.
  auto it = std::upper_bound(historial.begin(), historial.end(), t0,
                             [](int64_t t, const MuestraCronograma& m) { return t < m.ns; });
  return long(it - historial.begin()) - 1;
}

// One digital row: the bit `bit` of byte `campo` of each sample, high levels as bars.
void fila_digital(int k, uint8_t MuestraCronograma::*campo, int bit, long i0, long fin,
                  Fl_Color relleno, Fl_Color linea) {
  const int arriba = fila_digital_y(k) + 2, abajo = fila_digital_y(k) + FILA_DIGITAL_H - 2;
  auto dibujar = [&](int xa, int xb, bool alto) {
    // Happens when the last edge lies at the right border: x is then one past the final column and
    // there is nothing left to draw.
    if (xb < xa) return;
    if (alto) {
      fl_color(relleno);
      fl_rectf(xa, arriba, xb - xa + 1, abajo - arriba);
      fl_color(linea);
      fl_xyline(xa, arriba, xb);
    } else {
      fl_color(fl_rgb_color(90, 110, 100));
      fl_xyline(xa, abajo, xb);
    }
  };
  // With i0 at -1 the row starts at the first sample's own position, leaving the unknown time
  // before it blank. fin is one past the last sample shown.
  long j = i0 >= 0 ? i0 : 0;
  if (j >= fin) return;
  bool nivel = (historial[size_t(j)].*campo >> bit) & 1;
  int x = i0 >= 0 ? TRAZO_X : x_de(historial[size_t(j)].ns);
  for (++j; j < fin; ++j) {
    const bool b = (historial[size_t(j)].*campo >> bit) & 1;
    // Samples that keep this bit are skipped, so a steady level is drawn as one piece however many
    // samples it spans.
    if (b == nivel) continue;
    const int xc = x_de(historial[size_t(j)].ns);
    dibujar(x, xc, nivel);
    fl_color(linea);
    fl_yxline(xc, arriba, abajo);
    x = xc;
    nivel = b;
  }
  dibujar(x, TRAZO_X + TRAZO_W - 1, nivel);
}

// Same walk as fila_digital, drawn as steps: a value holds until the next different sample, then a
// vertical line joins the two levels.
void fila_analogica(int canal, long i0, long fin) {
  const int y = fila_analogica_y(canal), alto = FILA_ANALOGICA_H - 5;
  // Maps 0..255 onto the row with y growing downwards: 0 lies at y + FILA_ANALOGICA_H - 3 and 255
  // at y + 2.
  auto nivel_y = [&](uint8_t v) { return y + FILA_ANALOGICA_H - 3 - int(v) * alto / 255; };
  long j = i0 >= 0 ? i0 : 0;
  if (j >= fin) return;
  fl_color(color_de(COLOR_CRONO_ANALOGICA));
  uint8_t v = historial[size_t(j)].analogica[canal - 1];
  int x = i0 >= 0 ? TRAZO_X : x_de(historial[size_t(j)].ns);
  for (++j; j < fin; ++j) {
    const uint8_t w = historial[size_t(j)].analogica[canal - 1];
    if (w == v) continue;
    const int xc = x_de(historial[size_t(j)].ns);
    fl_xyline(x, nivel_y(v), xc);
    fl_yxline(xc, nivel_y(v), nivel_y(w));
    x = xc;
    v = w;
  }
  fl_xyline(x, nivel_y(v), TRAZO_X + TRAZO_W - 1);
}

// Background, names and grid are painted first and the traces last, so the traces lie on top.
void Trazos::draw() {
  fl_push_clip(x(), y(), w(), h());
  fl_color(FL_BACKGROUND_COLOR);
  fl_rectf(x(), y(), w(), h());
  const int alto_trazos = EJE_TIEMPO_Y - FILA_DIGITAL_Y0;
  fl_color(color_de(COLOR_CRONO_FONDO));
  fl_rectf(TRAZO_X, FILA_DIGITAL_Y0, TRAZO_W, alto_trazos);

  // Which sample is the last one shown: a paused view ignores what came after.
  const long fin = long(std::upper_bound(historial.begin(), historial.end(), fin_vista,
                                         [](int64_t t, const MuestraCronograma& m) {
                                           return t < m.ns;
                                         }) -
                        historial.begin());
  const long i0 = primera_visible();

  // Names, and the grid behind the traces.
  char nombre[48];
  fl_font(FL_HELVETICA, 10);
  for (int k = 0; k < 16; k++) {
    fl_color(k < 8 ? fl_rgb_color(150, 30, 20) : fl_rgb_color(20, 110, 40));
    std::snprintf(nombre, sizeof nombre, "%c%s", k < 8 ? 'S' : 'E',
                  k < 8 ? NOMBRE_SALIDA[k] : NOMBRE_ENTRADA[k - 8]);
    fl_draw(nombre, CRONO_X + 4, fila_digital_y(k) + FILA_DIGITAL_H - 3);
    fl_color(fl_rgb_color(40, 46, 58));
    fl_xyline(TRAZO_X, fila_digital_y(k) + FILA_DIGITAL_H - 1, TRAZO_X + TRAZO_W - 1);
  }
  for (int c = 1; c <= 4; c++) {
    fl_color(FL_BLACK);
    // The value beside the name belongs to the right edge, so in a paused view it stays the frozen
    // one. -1 means no sample yet, and only the name is shown.
    const int valor = fin > 0 ? historial[size_t(fin - 1)].analogica[c - 1] : -1;
    if (valor >= 0)
      std::snprintf(nombre, sizeof nombre, "%s  %d", NOMBRE_ANALOGICA[c - 1], valor);
    else
      std::snprintf(nombre, sizeof nombre, "%s", NOMBRE_ANALOGICA[c - 1]);
    fl_draw(nombre, CRONO_X + 4, fila_analogica_y(c) + FILA_ANALOGICA_H - 8);
    fl_color(fl_rgb_color(40, 46, 58));
    fl_xyline(TRAZO_X, fila_analogica_y(c) + FILA_ANALOGICA_H - 1, TRAZO_X + TRAZO_W - 1);
  }
  fl_color(fl_rgb_color(70, 76, 90));
  fl_xyline(TRAZO_X, FILA_ANALOGICA_Y0 - 3, TRAZO_X + TRAZO_W - 1);

  int etiqueta_ms, menor_ms;
  marcas(&etiqueta_ms, &menor_ms);
  fl_font(FL_HELVETICA, 10);
  for (int ms = 0; ms <= ventana_s * 1000; ms += menor_ms) {
    // The right edge is one past the last column, so the tick for 0 ms moves one pixel left to
    // stay inside the plot.
    const int xm = crono_x(int64_t(ms) * 1000000, ventana_s) - (ms == 0 ? 1 : 0);
    const bool etiqueta = ms % etiqueta_ms == 0;
    if (etiqueta) {
      fl_color(fl_rgb_color(48, 56, 72));
      fl_yxline(xm, FILA_DIGITAL_Y0, EJE_TIEMPO_Y - 1);
    }
    fl_color(FL_BLACK);
    fl_yxline(xm, EJE_TIEMPO_Y, EJE_TIEMPO_Y + (etiqueta ? 6 : 3));
    if (etiqueta) {
      if (ms == 0)
        std::snprintf(nombre, sizeof nombre, "%s", en_pausa ? "pausa" : "ahora");
      else
        std::snprintf(nombre, sizeof nombre, "-%d s", ms / 1000);
      const int ancho = int(fl_width(nombre));
      int xt = xm - ancho / 2;
      // Keeps the rightmost label from running past the plot, where centring would push half of it
      // out.
      xt = std::min(xt, TRAZO_X + TRAZO_W - ancho);
      fl_draw(nombre, xt, EJE_TIEMPO_Y + 17);
    }
  }
  fl_color(FL_BLACK);
  fl_xyline(TRAZO_X, EJE_TIEMPO_Y, TRAZO_X + TRAZO_W - 1);
  fl_draw("tiempo", CRONO_X + 4, EJE_TIEMPO_Y + 17);

  // The traces.
  fl_push_clip(TRAZO_X, FILA_DIGITAL_Y0, TRAZO_W, alto_trazos);
  const Fl_Color salida = color_de(COLOR_CRONO_SALIDA), entrada = color_de(COLOR_CRONO_ENTRADA);
  const Fl_Color salida_borde = color_de(COLOR_CRONO_SALIDA_BORDE);
  const Fl_Color entrada_borde = color_de(COLOR_CRONO_ENTRADA_BORDE);
  for (int n = 0; n < 8; n++)
    fila_digital(n, &MuestraCronograma::salidas, n, i0, fin, salida, salida_borde);
  for (int n = 0; n < 8; n++)
    fila_digital(8 + n, &MuestraCronograma::entradas, n, i0, fin, entrada, entrada_borde);
  for (int c = 1; c <= 4; c++) fila_analogica(c, i0, fin);
  fl_pop_clip();
  fl_pop_clip();
}

// Whether an edge is still inside the live view, so that the view must keep moving.
bool se_mueve() {
  return !en_pausa && !historial.empty() && historial.back().ns > fin_vista - ventana_ns();
}

double paso_s() { return std::max(PASO_MIN_S, double(ventana_s) / TRAZO_W); }

void desplazar(void*) {
  if (en_pausa) {  // a step due as the pause came must not move the frozen view
    desplazando = false;
    return;
  }
  fin_vista = reloj();
  trazos->redraw();
  if (se_mueve()) {
    // repeat_timeout counts from when this timeout was due, not from now, so drawing time does not
    // add up as drift.
    Fl::repeat_timeout(paso_s(), desplazar);
  } else {
    desplazando = false;  // every trace is flat now: the picture no longer changes
  }
}

// May be called after any change: it does nothing when a step is already pending, the view is
// paused or the traces are flat.
void seguir_desplazando() {
  if (desplazando || !se_mueve()) return;
  desplazando = true;
  Fl::add_timeout(paso_s(), desplazar);
}

void mostrar_estado() {
  texto_estado.clear();
  if (en_pausa) texto_estado = "vista detenida";
  if (perdidos) {
    if (!texto_estado.empty()) texto_estado += "   ";
    texto_estado += std::to_string(perdidos) + " cambios sin ver";
  }
  // Set again each time, since the string's buffer may have moved as it grew.
  estado->label(texto_estado.c_str());
  estado->redraw();
}

void al_pausar(Fl_Widget*, void*) {
  en_pausa = !en_pausa;
  // Read in both directions: pausing freezes the view at this moment, resuming jumps from the
  // frozen edge to the present.
  fin_vista = reloj();
  if (en_pausa) {
    Fl::remove_timeout(desplazar);
    desplazando = false;
  }
  boton_pausa->label(en_pausa ? "Seguir" : "Pausa");
  // A plain button springs back on release; setting its value keeps it looking pressed during the
  // pause.
  boton_pausa->value(en_pausa ? 1 : 0);
  mostrar_estado();
  trazos->redraw();
  seguir_desplazando();
}

void al_elegir_ventana(Fl_Widget* w, void*) {
  const int i = static_cast<Fl_Choice*>(w)->value();
  if (i < 0 || i > 3) return;
  ventana_s = VENTANAS[i];
  // In a paused view the right edge stays put and only the left one moves with the new length.
  if (!en_pausa) fin_vista = reloj();
  trazos->redraw();
  seguir_desplazando();
}

void podar() {
  // During a pause the age is measured from the frozen edge, so what is on view is not dropped by
  // age as new samples arrive. The history must not be empty, which holds as the caller has just
  // added one.
  const int64_t referencia = en_pausa ? fin_vista : historial.back().ns;
  // The sample in force at the oldest moment kept stays: it gives the levels there.
  while (historial.size() >= 2 && historial[1].ns <= referencia - GUARDAR_NS) historial.pop_front();
  while (historial.size() > MAX_MUESTRAS) historial.pop_front();
}

}  // namespace

void cronograma_crear(int64_t (*r)()) {
  // The clock has to be stored before fin_vista is read from it. The widgets join whichever FLTK
  // group is open at this point.
  reloj = r;
  fin_vista = reloj();
  auto* titulo = new Fl_Box(CRONO_X, CRONO_Y, 130, CRONO_CABECERA, "Cronograma");
  titulo->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  titulo->labelfont(FL_HELVETICA_BOLD);
  auto* eleccion = new Fl_Choice(VENTANA_X, VENTANA_Y, VENTANA_W, VENTANA_H, "ventana");
  // Added in the order of VENTANAS, because al_elegir_ventana uses the chosen position as an index
  // into it.
  for (int s : VENTANAS) eleccion->add((std::to_string(s) + " s").c_str());
  eleccion->value(VENTANA_INICIAL);
  eleccion->callback(al_elegir_ventana);
  eleccion->tooltip("cuánto tiempo abarca el cronograma");
  boton_pausa = new Fl_Button(PAUSA_X, PAUSA_Y, PAUSA_W, PAUSA_H, "Pausa");
  boton_pausa->callback(al_pausar);
  boton_pausa->tooltip("detiene la vista (los cambios se siguen guardando); otra vez: sigue");
  estado = new Fl_Box(PAUSA_X + PAUSA_W + 10, CRONO_Y, CRONO_X + CRONO_W - PAUSA_X - PAUSA_W - 10,
                      CRONO_CABECERA);
  estado->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  estado->labelcolor(fl_rgb_color(150, 40, 40));
  trazos = new Trazos(CRONO_X, CRONO_Y + CRONO_CABECERA, CRONO_W, CRONO_H - CRONO_CABECERA);
}

void cronograma_anadir(const MuestraCronograma& m) {
  MuestraCronograma n = m;
  // A sample stamped earlier than the last one takes the last one's time, keeping the order the
  // searches in draw depend on.
  if (!historial.empty() && n.ns < historial.back().ns) n.ns = historial.back().ns;
  historial.push_back(n);
  podar();
  if (!en_pausa) {
    // A sample may be stamped later than the clock just read; the larger of the two keeps it
    // inside the view.
    fin_vista = std::max(reloj(), n.ns);
    trazos->redraw();
    seguir_desplazando();
  }
}

void cronograma_perdidos(uint32_t cuantos) {
  if (!cuantos) return;
  // Adds up for the life of the program; neither pausing nor resuming clears it.
  perdidos += cuantos;
  mostrar_estado();
}

bool cronograma_en_pausa() { return en_pausa; }
