// panel_tablero: a window on the simulated board, beside Ruzi or any client program that
// uses the same board file. It shows the crane model, the output lines, the inputs, the
// analog channels, a timeline of all of them and the newest port accesses, and lets the
// user force inputs and set the analog channels. It looks at the board 20 times a second
// and redraws only what changed; it never makes a port access of its own, so the trace
// shows the clients only.
//
//   panel_tablero [--modelo | --sin-modelo] [--reiniciar] [BOARD-FILE] [FLTK options]
//
// Exit code 0, or 1 when the board file cannot be used, 2 on a bad argument.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Value_Slider.H>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "argumentos_panel.h"
#include "cronograma.h"
#include "dibujo_grua.h"
#include "disposicion.h"
#include "nombres_lineas.h"
#include "tablero.h"
#include "traduccion.h"

namespace {

using namespace disposicion;

constexpr double PERIODO = 0.05;  // seconds between two looks at the board

Fl_Color color_de(int rrggbb) {
  return fl_rgb_color(uchar(rrggbb >> 16), uchar(rrggbb >> 8), uchar(rrggbb));
}
const Fl_Color APAGADA = color_de(COLOR_APAGADA);
const Fl_Color ENCENDIDA = color_de(COLOR_ENCENDIDA);
const Fl_Color INACTIVA = color_de(COLOR_INACTIVA);
const Fl_Color ACTIVA = color_de(COLOR_ACTIVA);
const Fl_Color FORZADA_ACTIVA = color_de(COLOR_FORZADA_ACTIVA);
const Fl_Color FORZADA_INACTIVA = color_de(COLOR_FORZADA_INACTIVA);

Fl_Double_Window* ventana;
Fl_Widget* grua;
Fl_Box* lampara[8];
Fl_Button* interruptor[8];
Fl_Value_Slider* analogica[4];
Fl_Check_Button* boton_modelo;
Fl_Browser* traza;
std::string titulo;

// The board as last shown.
struct Visto {
  bool valido;
  uint8_t salidas, entradas, forzadas;
  uint8_t analogica[4];
  bool modelo;
  uint32_t ultimo_orden;
};
Visto visto;

bool bit(uint8_t byte, int n) { return (byte >> (n - 1)) & 1; }

void mostrar_salidas(uint8_t salidas) {
  for (int n = 1; n <= 8; n++) {
    lampara[n - 1]->color(bit(salidas, n) ? ENCENDIDA : APAGADA);
    lampara[n - 1]->redraw();
  }
}

void mostrar_entradas(uint8_t entradas, uint8_t forzadas) {
  for (int n = 1; n <= 8; n++) {
    const bool activa = bit(entradas, n), forzada = bit(forzadas, n);
    const Fl_Color c = forzada ? (activa ? FORZADA_ACTIVA : FORZADA_INACTIVA)
                               : (activa ? ACTIVA : INACTIVA);
    Fl_Button* b = interruptor[n - 1];
    b->color(c);
    b->selection_color(c);
    b->value(forzada ? 1 : 0);  // a forced switch stays pressed in
    b->label(forzada ? "F" : (activa ? "1" : "0"));
    b->redraw();
  }
}

void anadir_traza(const AccesoPuerto& a) {
  char linea[96];
  std::snprintf(linea, sizeof linea, "@f%9u  %5u  %s  %3u  0x%02X", a.orden, a.puerto,
                a.escritura ? "W" : "R", a.valor, a.valor);
  traza->add(linea);
  while (traza->size() > TRAZA_LINEAS) traza->remove(1);
}

void mostrar_traza(uint32_t ultimo) {
  if (ultimo < visto.ultimo_orden || !visto.valido) traza->clear();  // trace emptied meanwhile
  const uint32_t desde_visto = (ultimo < visto.ultimo_orden || !visto.valido) ? 0 : visto.ultimo_orden;
  const uint32_t desde = ultimo > uint32_t(TRAZA_LINEAS) && ultimo - TRAZA_LINEAS > desde_visto
                             ? ultimo - TRAZA_LINEAS
                             : desde_visto;
  AccesoPuerto nuevos[TRAZA_LINEAS];
  const uint32_t cuantos = tablero_traza(nuevos, TRAZA_LINEAS, desde);
  if (desde > desde_visto) traza->clear();  // more arrived than fit: start afresh
  for (uint32_t i = 0; i < cuantos; i++) anadir_traza(nuevos[i]);
  traza->bottomline(traza->size());
}

int64_t ahora_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A sample for the timeline whenever what it shows differs from the last one.
void muestrear(const FotoTablero& f) {
  static MuestraCronograma ultima;
  static bool hay = false;
  MuestraCronograma m{ahora_ns(), f.salidas, f.entradas,
                      {f.analogica[0], f.analogica[1], f.analogica[2], f.analogica[3]}};
  if (hay && m.salidas == ultima.salidas && m.entradas == ultima.entradas &&
      std::memcmp(m.analogica, ultima.analogica, 4) == 0)
    return;
  hay = true;
  ultima = m;
  cronograma_anadir(m);
}

void refrescar() {
  FotoTablero foto;
  tablero_foto(&foto);  // one instant: lamps, switches and crane always agree
  Visto ahora{};
  ahora.valido = true;
  ahora.salidas = foto.salidas;
  ahora.entradas = foto.entradas;
  ahora.forzadas = foto.forzadas_mascara;
  for (int c = 1; c <= 4; c++) ahora.analogica[c - 1] = foto.analogica[c - 1];
  ahora.modelo = foto.modelo_activo;
  ahora.ultimo_orden = foto.ultimo_orden;

  if (!visto.valido || ahora.salidas != visto.salidas) mostrar_salidas(ahora.salidas);
  if (!visto.valido || ahora.entradas != visto.entradas || ahora.forzadas != visto.forzadas)
    mostrar_entradas(ahora.entradas, ahora.forzadas);
  for (int c = 1; c <= 4; c++) {
    // A slider the user is dragging is left alone.
    if (Fl::pushed() == analogica[c - 1]) continue;
    if (!visto.valido || ahora.analogica[c - 1] != visto.analogica[c - 1])
      analogica[c - 1]->value(ahora.analogica[c - 1]);
  }
  if (!visto.valido || ahora.modelo != visto.modelo) {
    boton_modelo->value(ahora.modelo ? 1 : 0);
    // The model drives channel 1 while it runs.
    if (ahora.modelo) analogica[0]->deactivate(); else analogica[0]->activate();
  }
  if (!visto.valido || ahora.ultimo_orden != visto.ultimo_orden) mostrar_traza(ahora.ultimo_orden);
  dibujo_grua_poner(grua, foto.ejes, ahora.entradas, ahora.modelo);
  visto = ahora;
  muestrear(foto);
}

void sondear(void*) {
  refrescar();
  Fl::repeat_timeout(PERIODO, sondear);
}

// Left click: force the input on, or end its forcing. Right click: force it off.
void al_pulsar_entrada(Fl_Widget*, void* dato) {
  const int n = int(reinterpret_cast<intptr_t>(dato));
  FotoTablero foto;
  tablero_foto(&foto);
  const bool forzada = bit(foto.forzadas_mascara, n);
  if (Fl::event_button() == FL_RIGHT_MOUSE)
    tablero_forzar_entrada(n, 0);
  else if (forzada)
    tablero_forzar_entrada(n, -1);
  else
    tablero_forzar_entrada(n, 1);
  visto.valido = false;  // show the click at once, whatever the board made of it
  refrescar();
}

void al_mover_analogica(Fl_Widget* w, void* dato) {
  const int canal = int(reinterpret_cast<intptr_t>(dato));
  tablero_poner_analogica(canal, uint8_t(static_cast<Fl_Value_Slider*>(w)->value()));
}

void al_cambiar_modelo(Fl_Widget* w, void*) {
  tablero_modelo(static_cast<Fl_Check_Button*>(w)->value() != 0);
  refrescar();
}

void al_reiniciar(Fl_Widget*, void*) {
  tablero_reiniciar();
  visto.valido = false;
  refrescar();
}

void titulo_columna(int x, int y, int w, const char* texto) {
  auto* t = new Fl_Box(x, y, w, 20, texto);
  t->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  t->labelfont(FL_HELVETICA_BOLD);
}

void construir(const char* ruta) {
  titulo = std::string("Panel del tablero: ") + ruta;
  ventana = new Fl_Double_Window(ANCHO, ALTO);
  ventana->copy_label(titulo.c_str());

  auto* caja_ruta = new Fl_Box(RUTA_X, RUTA_Y, RUTA_W, RUTA_H);
  caja_ruta->box(FL_FLAT_BOX);
  caja_ruta->color(fl_rgb_color(255, 250, 215));
  caja_ruta->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  caja_ruta->labelfont(FL_HELVETICA_BOLD);
  caja_ruta->copy_label((std::string(" Tablero simulado: ") + ruta).c_str());

  grua = dibujo_grua_crear(GRUA_X, GRUA_Y, GRUA_W, GRUA_H);

  titulo_columna(SALIDA_X, SALIDA_Y0 - 24, 180, "Salidas (motores)");
  for (int n = 1; n <= 8; n++) {
    auto* l = new Fl_Box(SALIDA_X, SALIDA_Y0 + (n - 1) * SALIDA_PASO, LAMPARA, LAMPARA,
                         NOMBRE_SALIDA[n - 1]);
    l->box(FL_OVAL_BOX);
    l->align(FL_ALIGN_RIGHT);
    l->color(APAGADA);
    lampara[n - 1] = l;
  }

  titulo_columna(ENTRADA_X, ENTRADA_Y0 - 24, 180, "Entradas (clic: forzar)");
  for (int n = 1; n <= 8; n++) {
    auto* b = new Fl_Button(ENTRADA_X, ENTRADA_Y0 + (n - 1) * ENTRADA_PASO, INTERRUPTOR_W,
                            INTERRUPTOR_H);
    b->box(FL_ROUND_UP_BOX);
    b->down_box(FL_ROUND_DOWN_BOX);
    b->labelfont(FL_HELVETICA_BOLD);
    b->callback(al_pulsar_entrada, reinterpret_cast<void*>(intptr_t(n)));
    b->when(FL_WHEN_RELEASE);
    b->tooltip("clic: forzar activa / dejar de forzar; clic derecho: forzar inactiva");
    auto* nombre = new Fl_Box(ENTRADA_X + INTERRUPTOR_W + 4, ENTRADA_Y0 + (n - 1) * ENTRADA_PASO,
                              140, INTERRUPTOR_H, NOMBRE_ENTRADA[n - 1]);
    nombre->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    interruptor[n - 1] = b;
  }
  auto* leyenda = new Fl_Box(SALIDA_X, ENTRADA_Y0 + 8 * ENTRADA_PASO, 370, 18,
                             "verde: activa   naranja: forzada activa   azul: forzada inactiva");
  leyenda->labelsize(11);
  leyenda->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

  titulo_columna(MODELO_X, ANALOGICA_Y0 - 24, 205, "Analógicas (0..255)");
  for (int c = 1; c <= 4; c++) {
    auto* s = new Fl_Value_Slider(ANALOGICA_X, ANALOGICA_Y0 + (c - 1) * ANALOGICA_PASO,
                                  ANALOGICA_W, ANALOGICA_H, NOMBRE_ANALOGICA[c - 1]);
    s->type(FL_HOR_NICE_SLIDER);
    s->bounds(0, 255);
    s->step(1);
    s->align(FL_ALIGN_LEFT);
    s->labelsize(13);
    s->callback(al_mover_analogica, reinterpret_cast<void*>(intptr_t(c)));
    analogica[c - 1] = s;
  }

  boton_modelo = new Fl_Check_Button(MODELO_X, MODELO_Y, MODELO_W, MODELO_H, "Modelo de grúa");
  boton_modelo->callback(al_cambiar_modelo);
  auto* reiniciar = new Fl_Button(REINICIAR_X, REINICIAR_Y, REINICIAR_W, REINICIAR_H, "Reiniciar tablero");
  reiniciar->callback(al_reiniciar);
  reiniciar->tooltip("el tablero como recién encendido: salidas 0, grúa en su posición inicial");

  cronograma_crear(ahora_ns);

  traza = new Fl_Browser(TRAZA_X, TRAZA_Y, TRAZA_W, TRAZA_H,
                         "Últimos accesos: tiempo (s), proceso, W/R, puerto, valor");
  traza->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_CLIP);
  traza->labelsize(12);
  traza->textfont(FL_COURIER);
  traza->textsize(12);
  traza->tooltip("+N: la misma secuencia repetida N veces más (un sondeo, p. ej. EsperaOn)");
  ventana->end();
}

}  // namespace

int main(int argc, char** argv) {
  traduccion_iniciar(argv[0]);
  // Nothing touches the board before the whole command line is known to be good.
  ArgumentosPanel args;
  const int codigo_argumentos = argumentos_panel_leer(argc, argv, &args);
  if (codigo_argumentos >= 0) return codigo_argumentos;

  if (!tablero_abrir(args.ruta.empty() ? nullptr : args.ruta.c_str())) return 1;
  if (args.reiniciar) tablero_reiniciar();
  if (args.modelo >= 0) tablero_modelo(args.modelo == 1);
  std::printf("panel_tablero: tablero %s\n", tablero_ruta());
  std::fflush(stdout);

  construir(tablero_ruta());
  ventana->show(int(args.fltk.size()), args.fltk.data());
  sondear(nullptr);
  const int codigo = Fl::run();
  tablero_cerrar();
  return codigo;
}
