// SPDX-License-Identifier: MIT
// panel_tablero: a window on the simulated board, beside Ruzi or any client program that
// uses the same board file. It shows the crane model, the output lines, the inputs, the
// analog channels, a timeline of all of them and the newest port accesses, and lets the
// user force inputs and set the analog channels. It sleeps until the board changes (see
// despertador.h) and redraws only what changed; it never makes a port access of its own,
// so the trace shows the clients only.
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

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "aviso.h"
#include "argumentos_panel.h"
#include "cronograma.h"
#include "despertador.h"
#include "dibujo_grua.h"
#include "disposicion.h"
#include "nombres_lineas.h"
#ifdef PANEL_PANTALLA_X11
#include <unistd.h>

#include "pantalla_x11.h"
#endif
#include "tablero.h"
#include "traduccion.h"

namespace {

using namespace disposicion;

constexpr double ANIMACION_S = 0.04;  // crane redraws while an axis moves between changes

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
  uint32_t ultimo_orden, repeticiones;  // the newest access, and its run's count
};
Visto visto;
uint32_t ultimo_cambio_visto = 0;  // newest change handed to the timeline
bool animando = false;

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
  // A process name is whatever the system gave it: only printable ASCII reaches the list.
  char proceso[sizeof a.proceso];
  size_t i = 0;
  for (; i + 1 < sizeof proceso && a.proceso[i]; i++)
    proceso[i] = a.proceso[i] > 32 && a.proceso[i] < 127 && a.proceso[i] != '@' ? a.proceso[i]
                                                                                : '?';
  proceso[i] = 0;
  char repeticiones[16] = "";
  if (a.repeticiones) std::snprintf(repeticiones, sizeof repeticiones, " +%u", a.repeticiones);
  char linea[96];
  std::snprintf(linea, sizeof linea, "@f%10.3f %-12.12s %s %3u 0x%02X%s", double(a.ns) / 1e9,
                proceso, a.escritura ? "W" : "R", a.puerto, a.valor, repeticiones);
  traza->add(linea);
  while (traza->size() > TRAZA_LINEAS) traza->remove(1);
}

// The newest accesses, read afresh: a polling run counts on in records already shown.
void mostrar_traza(uint32_t ultimo) {
  traza->clear();
  const uint32_t desde = ultimo > uint32_t(TRAZA_LINEAS) ? ultimo - TRAZA_LINEAS : 0;
  AccesoPuerto nuevos[TRAZA_LINEAS];
  const uint32_t cuantos = tablero_traza(nuevos, TRAZA_LINEAS, desde);
  for (uint32_t i = 0; i < cuantos; i++) anadir_traza(nuevos[i]);
  traza->bottomline(traza->size());
}

uint32_t repeticiones_del_ultimo(uint32_t ultimo) {
  AccesoPuerto a;
  return ultimo && tablero_traza(&a, 1, ultimo - 1) == 1 ? a.repeticiones : 0;
}

MuestraCronograma muestra_de(const CambioTablero& c) {
  MuestraCronograma m;
  m.ns = c.ns;
  m.salidas = c.salidas;
  m.entradas = c.entradas;
  for (int k = 0; k < 4; k++) m.analogica[k] = c.analogica[k];
  return m;
}

// Hands the changes since the last look to the timeline, oldest first. The first look
// takes the whole log, so the timeline starts with what happened before the panel.
void leer_cambios() {
  static CambioTablero lote[512];
  for (int vuelta = 0; vuelta < int(TABLERO_CAMBIOS_CAPACIDAD / 512) + 2; vuelta++) {
    // A reset or a cleared trace starts the log again after its numbers: not a loss.
    const uint32_t inicio = tablero_cambios_inicio();
    const uint32_t n = tablero_cambios(lote, 512, ultimo_cambio_visto);
    for (uint32_t i = 0; i < n; i++) {
      const uint32_t esperado = (ultimo_cambio_visto > inicio ? ultimo_cambio_visto : inicio) + 1;
      if (ultimo_cambio_visto != 0 && lote[i].numero > esperado)
        cronograma_perdidos(lote[i].numero - esperado);
      cronograma_anadir(muestra_de(lote[i]));
      ultimo_cambio_visto = lote[i].numero;
    }
    if (n < 512) break;
  }
}

// Whether the crane model moves an axis now: the same pairs of lines as the model's.
bool eje_en_marcha(const FotoTablero& f) {
  if (!f.modelo_activo) return false;
  const struct {
    uint8_t hacia_uno, hacia_cero;
    float pos;
  } ejes[3] = {{0x02, 0x01, f.ejes.giro}, {0x04, 0x08, f.ejes.cuerda}, {0x20, 0x10, f.ejes.rail}};
  for (const auto& e : ejes) {
    const bool uno = f.salidas & e.hacia_uno, cero = f.salidas & e.hacia_cero;
    if (uno != cero && (uno ? e.pos < 1.0f : e.pos > 0.0f)) return true;
  }
  return false;
}

void refrescar();

void animar(void*) {
  animando = false;
  refrescar();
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
  ahora.repeticiones = repeticiones_del_ultimo(foto.ultimo_orden);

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
    if (ahora.modelo)
      analogica[0]->deactivate();
    else
      analogica[0]->activate();
  }
  if (!visto.valido || ahora.ultimo_orden != visto.ultimo_orden ||
      ahora.repeticiones != visto.repeticiones)
    mostrar_traza(ahora.ultimo_orden);
  dibujo_grua_poner(grua, foto.ejes, ahora.entradas, ahora.modelo);
  visto = ahora;
  leer_cambios();
  // Between two changes a moving axis still moves on the screen.
  if (!animando && eje_en_marcha(foto)) {
    animando = true;
    Fl::add_timeout(ANIMACION_S, animar);
  }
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
    auto* s = new Fl_Value_Slider(ANALOGICA_X, ANALOGICA_Y0 + (c - 1) * ANALOGICA_PASO, ANALOGICA_W,
                                  ANALOGICA_H, NOMBRE_ANALOGICA[c - 1]);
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
  auto* reiniciar = new Fl_Button(REINICIAR_X, REINICIAR_Y, REINICIAR_W, REINICIAR_H,
                                  "Reiniciar tablero");
  reiniciar->callback(al_reiniciar);
  reiniciar->tooltip("el tablero como recién encendido: salidas 0, grúa en su posición inicial");

  cronograma_crear(tablero_ahora_ns);

  traza = new Fl_Browser(TRAZA_X, TRAZA_Y, TRAZA_W, TRAZA_H,
                         "Últimos accesos (s, proceso, W/R, puerto, valor)");
  traza->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_CLIP);
  traza->labelsize(11);
  traza->textfont(FL_COURIER);
  traza->textsize(11);
  traza->tooltip("+N: la misma secuencia repetida N veces más (un sondeo, p. ej. EsperaOn)");
  ventana->end();
}

#ifdef PANEL_PANTALLA_X11
// The panel holds nothing of the board's but its view of the file: it just ends.
void sin_pantalla() {
  std::fprintf(stderr, "panel_tablero: %s\n", _("the display is gone (X I/O error); ending"));
  std::fflush(stderr);
  _exit(1);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  traduccion_iniciar(argv[0]);
  // Nothing touches the board before the whole command line is known to be good.
  ArgumentosPanel args;
  const int codigo_argumentos = argumentos_panel_leer(argc, argv, &args);
  if (codigo_argumentos >= 0) return codigo_argumentos;

  if (!tablero_abrir(args.ruta.empty() ? nullptr : args.ruta.c_str())) {
    aviso_esperar();  // the person reads why before the panel is gone
    return 1;
  }
  if (args.reiniciar) tablero_reiniciar();
  if (args.modelo >= 0) tablero_modelo(args.modelo == 1);
  std::printf("panel_tablero: tablero %s\n", tablero_ruta());
  std::fflush(stdout);

  Fl::lock();  // lets the waking thread reach the loop with Fl::awake
  construir(tablero_ruta());
#ifdef _WIN32
  // panel_tablero.exe's own icon (resource 1, drawn at build time) on its title bar.
  ventana->icon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1)));
#endif
  ventana->show(int(args.fltk.size()), args.fltk.data());
#ifdef PANEL_PANTALLA_X11
  pantalla_al_perderse(sin_pantalla);
  pantalla_vigilar();  // in place of FLTK's, which calls exit() with the waking thread running
#endif
  refrescar();
  if (tablero_ultimo_cambio() == 0) {
    // A board that never changed: its levels hold since the log began.
    FotoTablero f;
    tablero_foto(&f);
    MuestraCronograma m{
        0, f.salidas, f.entradas, {f.analogica[0], f.analogica[1], f.analogica[2], f.analogica[3]}};
    cronograma_anadir(m);
  }
  if (!despertador_iniciar(refrescar)) {
    std::fprintf(stderr, "panel_tablero: %s\n",
                 _("cannot start the thread that watches the board"));
    return 1;
  }
  const int codigo = Fl::run();
  despertador_parar();
  tablero_cerrar();
  return codigo;
}
