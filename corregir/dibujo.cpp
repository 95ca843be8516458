// SPDX-License-Identifier: MIT
#include "dibujo.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <thread>

namespace {

// Layout in pixels. IZQ leaves room for the row names and DER for a margin, so time spans
// DIBUJO_ANCHO - 210 across; ARRIBA holds the title and the event labels above the first lane.
constexpr double IZQ = 190, DER = 20, ARRIBA = 50;
constexpr double FILA = 16, FILA_ANALOGICA = 36, FILA_ESPERA = 18, SEP = 10, EJE_T = 30;
// Index n names bit n of a change's outputs, so the text's own numbering runs one ahead of the
// index.
const char* const NOMBRES_SALIDA[8] = {"1 girar izq.",
                                       "2 girar der.",
                                       "3 soltar cuerda",
                                       "4 recoger cuerda",
                                       "5 rail atras",
                                       "6 rail adelante",
                                       "7",
                                       "8"};
const char* const NOMBRES_ENTRADA[8] = {"E1 giro izq.",
                                        "E2 giro der.",
                                        "E3 cuerda abajo",
                                        "E4 cuerda arriba",
                                        "E5 rail delante",
                                        "E6 rail detras",
                                        "E7",
                                        "E8"};
const char* const NOMBRES_EJE[3] = {"giro", "cuerda", "rail"};

// Each block starts where the one above ends plus SEP, so a changed height moves all that lies
// below it. With the present sizes the tops are 50, 188, 326, 480 and 598.
double y_salidas() { return ARRIBA; }
double y_entradas() { return y_salidas() + 8 * FILA + SEP; }
double y_analogicas() { return y_entradas() + 8 * FILA + SEP; }
double y_ejes() { return y_analogicas() + 4 * FILA_ANALOGICA + SEP; }
double y_esperas() { return y_ejes() + 3 * FILA_ANALOGICA + SEP; }

// At least 1 ns, because x_de divides by it.
double escala_fin(const Registro& r) { return double(std::max<int64_t>(r.fin_ns, 1)); }
// Maps a time to a column. Times before 0 or past the run's end land on the plot's edges instead
// of over the names or off the picture.
double x_de(const Registro& r, int64_t ns) {
  double f = std::clamp(double(ns) / escala_fin(r), 0.0, 1.0);
  return IZQ + f * (DIBUJO_ANCHO - IZQ - DER);
}

// A change holds until the next one. The last holds until the run's end, or ends where it starts
// when the run's end is earlier, so no span has a negative length. The index must be that of an
// existing change.
int64_t fin_de(const Registro& r, size_t i) {
  return i + 1 < r.cambios.size() ? r.cambios[i + 1].ns : std::max(r.fin_ns, r.cambios[i].ns);
}

// Here y is the text's baseline, not its top. The colour is whatever source the caller set last,
// and the font size stays set afterwards.
void etiqueta(cairo_t* c, double x, double y, const std::string& t, double tam = 11) {
  cairo_set_font_size(c, tam);
  cairo_move_to(c, x, y);
  cairo_show_text(c, t.c_str());
}

// Draws eight rows, one per bit, from the same list of changes; salidas picks both the byte read
// and the colour.
void carril_bits(cairo_t* c, const Registro& r, double y0, bool salidas,
                 const char* const nombres[8]) {
  for (int n = 0; n < 8; ++n) {
    double y = y0 + n * FILA;
    cairo_set_source_rgb(c, n % 2 ? 0.97 : 0.93, n % 2 ? 0.97 : 0.93, n % 2 ? 0.97 : 0.93);
    cairo_rectangle(c, IZQ, y, DIBUJO_ANCHO - IZQ - DER, FILA);
    cairo_fill(c);
    cairo_set_source_rgb(c, 0.1, 0.1, 0.1);
    etiqueta(c, 8, y + FILA - 4, nombres[n]);
    if (salidas)
      cairo_set_source_rgb(c, 0.95, 0.55, 0.05);
    else
      cairo_set_source_rgb(c, 0.15, 0.35, 0.85);
    for (size_t i = 0; i < r.cambios.size(); ++i) {
      uint8_t b = salidas ? r.cambios[i].salidas : r.cambios[i].entradas;
      // Row n shows bit n: a value of 5 (binary 101) fills rows 0 and 2 only.
      if (!((b >> n) & 1)) continue;
      double x0 = x_de(r, r.cambios[i].ns), x1 = x_de(r, fin_de(r, i));
      // At least one pixel wide, so that a pulse too short for the scale is still seen.
      cairo_rectangle(c, x0, y + 2, std::max(x1 - x0, 1.0), FILA - 4);
    }
    // The row's rectangles gather in one path and are filled together here, which also empties the
    // path for the next row.
    cairo_fill(c);
  }
}

// A value that steps at each change (analog channel) or moves between them (axis).
void carril_curva(cairo_t* c, const Registro& r, double y, const char* nombre, int canal, int eje) {
  cairo_set_source_rgb(c, 0.95, 0.95, 0.95);
  cairo_rectangle(c, IZQ, y, DIBUJO_ANCHO - IZQ - DER, FILA_ANALOGICA - 2);
  cairo_fill(c);
  cairo_set_source_rgb(c, 0.1, 0.1, 0.1);
  etiqueta(c, 8, y + FILA_ANALOGICA / 2 + 4, nombre);
  // An eje of 0 or more selects an axis and canal is then ignored; with -1 the analog channel is
  // read. Both come out from 0 to 1, a raw 255 giving 1.
  auto valor = [&](const CambioTablero& k) {
    return eje >= 0 ? double(std::clamp(k.ejes[eje], 0.0f, 1.0f)) : k.analogica[canal] / 255.0;
  };
  // Screen y grows downward, so the value is turned over: 1 is drawn at y + 1 and 0 at y + 33,
  // inside the lane's 34 pixels.
  auto yv = [&](double v) { return y + (FILA_ANALOGICA - 4) * (1.0 - v) + 1; };
  cairo_set_source_rgb(c, 0.2, 0.5, 0.2);
  cairo_set_line_width(c, 1.2);
  for (size_t i = 0; i < r.cambios.size(); ++i) {
    double x0 = x_de(r, r.cambios[i].ns), x1 = x_de(r, fin_de(r, i));
    double v0 = valor(r.cambios[i]);
    // An axis heads for its next recorded value, giving a slope. A channel keeps its value to the
    // end of the span, and the next turn's line_to at that same x draws the vertical step. The
    // last change has no successor and stays flat.
    double v1 = (eje >= 0 && i + 1 < r.cambios.size()) ? valor(r.cambios[i + 1]) : v0;
    if (i == 0)
      cairo_move_to(c, x0, yv(v0));
    else
      cairo_line_to(c, x0, yv(v0));
    cairo_line_to(c, x1, yv(v1));
  }
  cairo_stroke(c);
}

// Draws the whole picture on any cairo context, so the SVG and the PNG share one layout. Order
// matters: later shapes cover earlier ones, so the lanes come first, then the tinted windows, then
// the event lines.
void dibujar(cairo_t* c, const std::string& titulo, const Registro& r,
             const std::vector<Resultado>& v) {
  double alto = dibujo_alto(v.size());
  cairo_set_source_rgb(c, 1, 1, 1);
  // A new image surface is black and a new SVG one transparent; both need this white ground.
  cairo_paint(c);
  cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(c, 0, 0, 0);
  etiqueta(c, 8, 20, titulo, 14);

  carril_bits(c, r, y_salidas(), true, NOMBRES_SALIDA);
  carril_bits(c, r, y_entradas(), false, NOMBRES_ENTRADA);
  for (int k = 0; k < 4; ++k) {
    std::string n = "analogica " + std::to_string(k + 1);
    carril_curva(c, r, y_analogicas() + k * FILA_ANALOGICA, n.c_str(), k, -1);
  }
  for (int k = 0; k < 3; ++k) {
    std::string n = std::string("eje ") + NOMBRES_EJE[k];
    carril_curva(c, r, y_ejes() + k * FILA_ANALOGICA, n.c_str(), 0, k);
  }

  // Each window faintly over the lanes, then solid in its own row.
  double y_fin_carriles = y_esperas() - SEP / 2;
  for (size_t k = 0; k < v.size(); ++k) {
    double y = y_esperas() + k * FILA_ESPERA;
    cairo_set_source_rgb(c, k % 2 ? 0.97 : 0.92, k % 2 ? 0.97 : 0.92, k % 2 ? 0.97 : 0.92);
    cairo_rectangle(c, IZQ, y, DIBUJO_ANCHO - IZQ - DER, FILA_ESPERA);
    cairo_fill(c);
    cairo_set_source_rgb(c, 0.1, 0.1, 0.1);
    std::string n = (v[k].paso ? "[ok] " : "[X] ") + v[k].nombre;
    if (n.size() > 30) n = n.substr(0, 29) + "~";
    etiqueta(c, 8, y + FILA_ESPERA - 5, n);
    for (const Ventana& w : v[k].ventanas) {
      // A window of no length still gets two pixels.
      double x0 = x_de(r, w.desde), x1 = std::max(x_de(r, w.hasta), x0 + 2);
      if (w.bien)
        cairo_set_source_rgba(c, 0.1, 0.7, 0.2, 0.10);
      else
        cairo_set_source_rgba(c, 0.9, 0.1, 0.1, 0.14);
      // Over the lanes only what points at a moment: a failure, or a short window.
      bool corta = (w.hasta - w.desde) * 2 < r.fin_ns;
      // In a 10 s run a passed window of 4 s is tinted over the lanes and one of 5 s is not.
      // Results of type "programa" show in their own row only.
      if (v[k].tipo != "programa" && (!w.bien || corta)) {
        cairo_rectangle(c, x0, ARRIBA, x1 - x0, y_fin_carriles - ARRIBA);
        cairo_fill(c);
      }
      if (w.bien)
        cairo_set_source_rgb(c, 0.1, 0.7, 0.2);
      else
        cairo_set_source_rgb(c, 0.9, 0.1, 0.1);
      cairo_rectangle(c, x0, y + 2, x1 - x0, FILA_ESPERA - 4);
      cairo_fill(c);
    }
  }

  // Events: a dashed line over the lanes and what was done.
  double y_fin = y_esperas() + v.size() * FILA_ESPERA;
  const double guion[] = {4, 3};
  // Labels on two rows, the lower one first, so that close events stay readable.
  double libre[2] = {0, 0};
  for (const EventoHecho& ev : r.eventos) {
    double x = x_de(r, ev.ns);
    cairo_set_font_size(c, 9);
    cairo_text_extents_t ext;
    // Measured after the font size is set, since the extents depend on it; the size must match the
    // one the label is drawn with below.
    cairo_text_extents(c, ev.texto.c_str(), &ext);
    // libre holds the first free x of each label row. After a label at x 300 that is 50 wide, row
    // 0 is free from 357, so an event at x 320 goes to row 1. When both rows are taken the label
    // goes to row 0 and overlaps.
    int fila = x + 3 >= libre[0] ? 0 : x + 3 >= libre[1] ? 1 : 0;
    libre[fila] = x + 3 + ext.x_advance + 4;
    cairo_set_source_rgb(c, 0.45, 0.1, 0.55);
    cairo_set_dash(c, guion, 2, 0);
    cairo_set_line_width(c, 1);
    // The line starts higher for the upper label row, to reach its label. The half pixel centres a
    // one-pixel line on a pixel column, which keeps it sharp.
    cairo_move_to(c, x + 0.5, ARRIBA - (fila ? 15 : 4));
    cairo_line_to(c, x + 0.5, y_fin);
    cairo_stroke(c);
    // Back to solid, or the axis ticks below would be dashed too.
    cairo_set_dash(c, nullptr, 0, 0);
    etiqueta(c, x + 3, ARRIBA - (fila ? 16 : 5), ev.texto, 9);
  }

  // Time axis: a tick per second, or fewer on a long run.
  cairo_set_source_rgb(c, 0.2, 0.2, 0.2);
  double segundos = escala_fin(r) / 1e9;
  // Keeps the labels apart: 12 s gives a tick each second, 60 s one every 5 s, 300 s one every 30
  // s. Runs under 2 s are then set to quarter seconds.
  double paso = segundos <= 15 ? 1 : segundos <= 60 ? 5 : segundos <= 300 ? 30 : 60;
  if (segundos < 2) paso = 0.25;
  cairo_set_line_width(c, 1);
  // The small margin keeps the last tick when the length comes out a hair under a whole step.
  for (double s = 0; s <= segundos + 1e-9; s += paso) {
    double x = x_de(r, int64_t(s * 1e9));
    cairo_move_to(c, x + 0.5, y_fin);
    cairo_line_to(c, x + 0.5, y_fin + 5);
    cairo_stroke(c);
    char t[32];
    std::snprintf(t, sizeof t, "%g s", s);
    etiqueta(c, x - 6, y_fin + 16, t, 9);
  }
  (void)alto;
}

}  // namespace

// Must agree with the rows dibujar lays out, as both surfaces are made this tall. Three results
// give 598 + 54 + 30 = 682.
int32_t dibujo_alto(size_t resultados) {
  return int32_t(y_esperas() + resultados * FILA_ESPERA + EJE_T);
}

// Gives the pixel at a time in the middle of a result's row, by the same formulas as dibujar; the
// two must change together. Row 0 has y 607. The number of results is not used, since rows are
// counted from a fixed top.
void dibujo_punto(const Registro& r, size_t, size_t indice, int64_t ns, int32_t* x, int32_t* y) {
  *x = int32_t(std::lround(x_de(r, ns)));
  *y = int32_t(std::lround(y_esperas() + indice * FILA_ESPERA + FILA_ESPERA / 2));
}

namespace {

// Appends four bytes, highest first, as PNG wants its numbers: 258 becomes 00 00 01 02.
void grande(std::string* o, uint32_t x) {
  for (int32_t k = 24; k >= 0; k -= 8) o->push_back(char((x >> k) & 0xFF));
}

// Appends one PNG chunk. The length counts the data alone, while the checksum covers the type and
// the data; tipo must have four characters.
void trozo(std::string* o, const char* tipo, const std::string& datos) {
  grande(o, uint32_t(datos.size()));
  std::string t = std::string(tipo, 4) + datos;
  o->append(t);
  grande(o, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(t.data()), uInt(t.size()))));
}

// cairo writes PNG at zlib's default level, a quarter of a short run's whole time; at level 1
// the picture is the same, a little larger, in a fraction of the time. Rows are compressed as
// they are made, into IDAT chunks of 64 KiB: no copy of the whole picture is ever held.
bool escribir_png(cairo_surface_t* s, const std::string& ruta) {
  // Drawing still pending in cairo must reach the pixels before they are read directly.
  cairo_surface_flush(s);
  int32_t ancho = cairo_image_surface_get_width(s), alto = cairo_image_surface_get_height(s);
  int32_t paso = cairo_image_surface_get_stride(s);
  const unsigned char* d = cairo_image_surface_get_data(s);
  if (!d) return false;
  std::string o = "\x89PNG\r\n\x1a\n", cabecera;
  grande(&cabecera, uint32_t(ancho));
  grande(&cabecera, uint32_t(alto));
  // The length is given because the zero bytes would otherwise end the string early.
  cabecera += std::string("\x08\x02\x00\x00\x00",
                          5);  // 8 bits, RGB, deflate, no filter choice, no interlace
  trozo(&o, "IHDR", cabecera);
  z_stream zs{};
  if (deflateInit(&zs, 1) != Z_OK) return false;
  // One filter byte and three per pixel, so 7 bytes for a width of 2. Pixels are written from
  // index 1 on, which leaves the filter byte at zero in every row.
  std::string fila(size_t(1 + 3 * ancho), '\0');  // its filter byte: none
  std::string salida(64 << 10, '\0');
  int r = Z_OK;
  // One turn more than there are rows: the last brings no input and only tells deflate to finish.
  for (int32_t y = 0; y <= alto && r != Z_STREAM_END; ++y) {
    if (y < alto) {
      const unsigned char* p = d + size_t(y) * size_t(paso);
      for (int32_t x = 0; x < ancho; ++x) {
        uint32_t v;
        // Read as a whole native integer, so the shifts below pick the right colours in either
        // byte order.
        std::memcpy(&v, p + size_t(4 * x), 4);  // CAIRO_FORMAT_RGB24: 0x00RRGGBB
        fila[size_t(1 + 3 * x)] = char((v >> 16) & 0xFF);
        fila[size_t(2 + 3 * x)] = char((v >> 8) & 0xFF);
        fila[size_t(3 + 3 * x)] = char(v & 0xFF);
      }
      zs.next_in = reinterpret_cast<Bytef*>(&fila[0]);
      zs.avail_in = uInt(fila.size());
    }
    // A full output buffer may mean that more is waiting, so deflate is called again until it
    // leaves room. A row that yields no output yet adds no chunk.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(&salida[0]);
      zs.avail_out = uInt(salida.size());
      r = deflate(&zs, y < alto ? Z_NO_FLUSH : Z_FINISH);
      size_t hecho = salida.size() - zs.avail_out;
      if (hecho) trozo(&o, "IDAT", salida.substr(0, hecho));
    } while (r != Z_STREAM_ERROR && zs.avail_out == 0);
  }
  deflateEnd(&zs);
  // Only Z_STREAM_END shows that the stream is complete; zlib's memory is already released on
  // either path.
  if (r != Z_STREAM_END) return false;
  trozo(&o, "IEND", "");
  // Opened only once the picture is complete in memory, so a failed compression leaves an earlier
  // file as it was. The "e" closes the file in any program executed meanwhile.
  FILE* f = std::fopen(ruta.c_str(), "wbe");
  if (!f) return false;
  bool bien = std::fwrite(o.data(), 1, o.size(), f) == o.size();
  // fclose comes first so that it runs even after a short write; buffered data may also fail to
  // reach the disk only here.
  return std::fclose(f) == 0 && bien;
}

}  // namespace

namespace {

// Text in every size the picture uses, on both kinds of surface: the fonts are found
// (fontconfig's whole configuration read) and their glyphs made once per process.
cairo_status_t a_ninguna_parte(void*, const unsigned char*, unsigned int) {
  // Any other status would put the SVG surface in error.
  return CAIRO_STATUS_SUCCESS;
}

void calentar() {
  std::string muestra;
  for (char ch = ' '; ch <= '~'; ++ch) muestra.push_back(ch);
  cairo_surface_t* svg = cairo_svg_surface_create_for_stream(a_ninguna_parte, nullptr, 8, 8);
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  for (cairo_surface_t* s : {svg, img}) {
    cairo_t* c = cairo_create(s);
    cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // The sizes dibujar uses: 9 for events and the time axis, 11 for names, 14 for the title. A
    // new size there belongs here too.
    for (double tam : {9.0, 11.0, 14.0}) {
      cairo_set_font_size(c, tam);
      cairo_move_to(c, 0, 0);
      cairo_show_text(c, muestra.c_str());
    }
    cairo_destroy(c);
  }
  cairo_surface_finish(svg);
  cairo_surface_destroy(svg);
  cairo_surface_destroy(img);
}

// Joinable from dibujo_calentar until dibujo_escribir joins it. It must be joined before a normal
// exit, because destroying a joinable std::thread ends the process.
std::thread calentando;

}  // namespace

void dibujo_calentar() {
#if defined(__SANITIZE_THREAD__)
  // The run forks its sandbox meanwhile, and ThreadSanitizer's allocator may be held by
  // this thread at that fork (glibc's is not): there the fonts are found when drawing.
  return;
#endif
  // A second call while a warm-up is still unjoined does nothing; assigning over a joinable thread
  // would end the process.
  if (!calentando.joinable()) calentando = std::thread(calentar);
}

// Tries both files even when the SVG fails, and then reports the SVG's error first. *error is
// written only when the result is false.
bool dibujo_escribir(const std::string& ruta_svg, const std::string& ruta_png,
                     const std::string& titulo, const Registro& r, const std::vector<Resultado>& v,
                     std::string* error) {
  // Waits for the warm-up, so that it and the drawing never use cairo's font caches at once.
  // Without a warm-up the fonts are simply found while drawing.
  if (calentando.joinable()) calentando.join();
  int32_t alto = dibujo_alto(v.size());
  // One picture after the other: two at once share cairo's font caches, which
  // ThreadSanitizer finds raced in the library (a few milliseconds are not worth it).
  std::string error_svg;
  {
    cairo_surface_t* svg = cairo_svg_surface_create(ruta_svg.c_str(), DIBUJO_ANCHO, alto);
    cairo_t* c = cairo_create(svg);
    dibujar(c, titulo, r, v);
    cairo_destroy(c);
    // Finishing writes out the rest of the SVG, so the status is read after it, and before the
    // surface is destroyed.
    cairo_surface_finish(svg);
    cairo_status_t st = cairo_surface_status(svg);
    cairo_surface_destroy(svg);
    if (st != CAIRO_STATUS_SUCCESS) error_svg = ruta_svg + ": " + cairo_status_to_string(st);
  }
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, DIBUJO_ANCHO, alto);
  cairo_t* c = cairo_create(png);
  dibujar(c, titulo, r, v);
  cairo_destroy(c);
  // Cleared because a failure in cairo or zlib may set no errno; a zero is then reported as EIO,
  // not as some older error.
  errno = 0;
  bool bien = cairo_surface_status(png) == CAIRO_STATUS_SUCCESS && escribir_png(png, ruta_png);
  // Saved before the clean-up below can change it.
  int e = errno;
  cairo_surface_destroy(png);
  if (!error_svg.empty()) {
    *error = error_svg;
    return false;
  }
  if (!bien) {
    *error = ruta_png + ": " + std::strerror(e ? e : EIO);
    return false;
  }
  return true;
}
