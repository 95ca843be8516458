// SPDX-License-Identifier: MIT
// Draws the two menu icons with cairo, as PNG files of the size asked for:
//   ruzi.png           a yellow tower crane with its jib, trolley and hook (Ruzi)
//   panel_tablero.png  the board: eight output lamps over eight input switches (the panel)
//   generar_iconos <directory> <size>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void fondo(cairo_t* c, double r, double g, double b) {
  // A rounded square, as desktop icons usually are.
  const double m = 0.04, radio = 0.16;
  cairo_new_sub_path(c);
  cairo_arc(c, 1 - m - radio, m + radio, radio, -1.5708, 0);
  cairo_arc(c, 1 - m - radio, 1 - m - radio, radio, 0, 1.5708);
  cairo_arc(c, m + radio, 1 - m - radio, radio, 1.5708, 3.1416);
  cairo_arc(c, m + radio, m + radio, radio, 3.1416, 4.7124);
  cairo_close_path(c);
  cairo_set_source_rgb(c, r, g, b);
  cairo_fill(c);
}

void grua(cairo_t* c) {
  fondo(c, 0.80, 0.89, 0.96);
  cairo_set_source_rgb(c, 0.46, 0.59, 0.34);  // ground
  cairo_rectangle(c, 0.04, 0.84, 0.92, 0.12);
  cairo_fill(c);
  cairo_set_source_rgb(c, 0.95, 0.73, 0.09);  // tower and jib
  cairo_rectangle(c, 0.26, 0.22, 0.09, 0.64);
  cairo_rectangle(c, 0.12, 0.20, 0.78, 0.07);
  cairo_fill(c);
  cairo_set_source_rgb(c, 0.12, 0.12, 0.12);
  cairo_set_line_width(c, 0.025);
  cairo_move_to(c, 0.305, 0.08);  // stays from the mast top
  cairo_line_to(c, 0.12, 0.20);
  cairo_move_to(c, 0.305, 0.08);
  cairo_line_to(c, 0.86, 0.20);
  cairo_stroke(c);
  cairo_rectangle(c, 0.64, 0.27, 0.10, 0.05);  // trolley, rope, hook
  cairo_fill(c);
  cairo_move_to(c, 0.69, 0.32);
  cairo_line_to(c, 0.69, 0.62);
  cairo_stroke(c);
  cairo_set_source_rgb(c, 0.63, 0.41, 0.19);  // the load
  cairo_rectangle(c, 0.60, 0.62, 0.18, 0.12);
  cairo_fill(c);
}

void placa(cairo_t* c) {
  fondo(c, 0.13, 0.42, 0.24);
  for (int i = 0; i < 8; ++i) {
    double x = 0.14 + i * 0.103;
    cairo_set_source_rgb(c, i % 3 == 0 ? 0.95 : 0.35, i % 3 == 0 ? 0.20 : 0.10, 0.10);
    cairo_arc(c, x, 0.32, 0.04, 0, 6.2832);
    cairo_fill(c);
    cairo_set_source_rgb(c, i % 2 ? 0.30 : 0.45, i % 2 ? 0.75 : 0.45, i % 2 ? 0.30 : 0.45);
    cairo_rectangle(c, x - 0.035, 0.55, 0.07, 0.16);
    cairo_fill(c);
  }
  cairo_set_source_rgb(c, 0.85, 0.78, 0.35);  // the connector
  cairo_rectangle(c, 0.20, 0.80, 0.60, 0.08);
  cairo_fill(c);
}

bool escribir(const std::string& ruta, int lado, void (*dibujo)(cairo_t*)) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, lado, lado);
  cairo_t* c = cairo_create(s);
  cairo_scale(c, lado, lado);
  dibujo(c);
  cairo_destroy(c);
  bool bien = cairo_surface_write_to_png(s, ruta.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  if (!bien) std::fprintf(stderr, "generar_iconos: cannot write %s\n", ruta.c_str());
  return bien;
}

}  // namespace

int main(int argc, char** argv) {
  int lado = argc == 3 ? std::atoi(argv[2]) : 0;
  if (lado < 16 || lado > 512) {
    std::fprintf(stderr, "usage: generar_iconos DIRECTORY SIZE (16..512)\n");
    return 2;
  }
  std::string dir = argv[1];
  return escribir(dir + "/ruzi.png", lado, grua) &&
                 escribir(dir + "/panel_tablero.png", lado, placa)
             ? 0
             : 1;
}
