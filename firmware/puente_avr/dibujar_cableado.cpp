// SPDX-License-Identifier: MIT
// Draws the bridge's wiring (pin map version 1, lineas.h) as a PNG with cairo: the
// microcontroller board's pins on the left, the board's DB-25 plug on the right, one wire
// per line with its register bit and line name. docs/puente_usb.md shows docs/puente_cableado.png,
// made by this program (target puente_cableado).
#include <cairo.h>

#include <cstdio>

namespace {

// Builds the picture in one pass over a table in which each row is one wire. The table's length
// sets the image's height and both connector boxes, and a row's index sets its vertical place, so
// adding a row moves nothing by hand. Font, size, colour and line width are state kept in the
// cairo context, so each step sets what it needs before it draws. The image reaches the disk only
// at the end, and the exit code tells how that went.
struct Cable {
  const char* chip;   // the AVR pin
  const char* placa;  // its name on an Uno / Nano
  int enchufe;        // DB-25 pin
  const char* bit;    // register bit
  const char* linea;  // line name
  int grupo;          // 0 data, 1 control, 2 status, 3 ground
};

// Rows are drawn top to bottom in this order. The table must agree by hand with the macros of
// lineas.h, which is not included here.
const Cable cables[] = {
    {"PD2", "D2", 2, "data 0", "D0", 0},
    {"PD3", "D3", 3, "data 1", "D1", 0},
    {"PD4", "D4", 4, "data 2", "D2", 0},
    {"PD5", "D5", 5, "data 3", "D3", 0},
    {"PD6", "D6", 6, "data 4", "D4", 0},
    {"PD7", "D7", 7, "data 5", "D5", 0},
    {"PB0", "D8", 8, "data 6", "D6", 0},
    {"PB1", "D9", 9, "data 7", "D7", 0},
    {"PB2", "D10", 1, "control 0 (inv.)", "nStrobe", 1},
    {"PB3", "D11", 14, "control 1 (inv.)", "nAutoFeed", 1},
    {"PB4", "D12", 16, "control 2", "nInit", 1},
    {"PB5", "D13", 17, "control 3 (inv.)", "nSelectIn", 1},
    {"PC0", "A0", 15, "status 3", "nError", 2},
    {"PC1", "A1", 13, "status 4", "Select", 2},
    {"PC2", "A2", 12, "status 5", "PaperEnd", 2},
    {"PC3", "A3", 10, "status 6", "nAck", 2},
    {"PC4", "A4", 11, "status 7 (inv.)", "Busy", 2},
    {"GND", "GND", 18, "", "ground (18-25)", 3},
};

// grupo indexes the table unchecked, so it must be 0 to 3; a new group needs its colour here too.
void color(cairo_t* c, int grupo) {
  static const double rgb[4][3] = {
      {0.10, 0.35, 0.80}, {0.85, 0.45, 0.05}, {0.10, 0.55, 0.20}, {0.15, 0.15, 0.15}};
  cairo_set_source_rgb(c, rgb[grupo][0], rgb[grupo][1], rgb[grupo][2]);
}

// y is the baseline. With derecha, x is where the text ends: its advance is measured at the size
// just set and taken off x. The size stays set afterwards.
void texto(cairo_t* c, double x, double y, const char* s, double tam, bool derecha = false) {
  cairo_set_font_size(c, tam);
  cairo_text_extents_t e;
  cairo_text_extents(c, s, &e);
  cairo_move_to(c, derecha ? x - e.x_advance : x, y);
  cairo_show_text(c, s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dibujar_cableado OUT.png\n");
    return 2;
  }
  const int n = sizeof cables / sizeof cables[0];
  // With 18 rows, alto is 105 + 18 * 30 + 60 = 705 pixels.
  const double ancho = 980, fila = 30, arriba = 105, alto = arriba + n * fila + 60;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(ancho),
                                                  static_cast<int>(alto));
  cairo_t* c = cairo_create(s);
  // A new image surface starts black, so the white ground is painted first.
  cairo_set_source_rgb(c, 1, 1, 1);
  cairo_paint(c);
  cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  texto(c, 20, 32,
        "USB bridge wiring, pin map 1: ATmega328P board to the controller board's DB-25 plug", 17);
  texto(c, 40, 70, "Uno / Nano pin", 14);
  texto(c, ancho - 40, 70, "DB-25 plug pin", 14, true);
  texto(c, 400, 70, "register bit  /  line", 14);
  cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  // The two connectors.
  const double xc = 40, wc = 170, xe = ancho - 210, we = 170;
  cairo_set_line_width(c, 2);
  cairo_set_source_rgb(c, 0.2, 0.2, 0.2);
  cairo_rectangle(c, xc, arriba - 20, wc, n * fila + 10);
  cairo_stroke(c);
  cairo_rectangle(c, xe, arriba - 20, we, n * fila + 10);
  cairo_stroke(c);

  for (int i = 0; i < n; ++i) {
    const Cable& k = cables[i];
    // Row 0 has its baseline at 105 and row 17 at 615, inside the boxes, which run from 85 to 635.
    double y = arriba + i * fila;
    char izq[32], der[32];
    std::snprintf(izq, sizeof izq, "%s  (%s)", k.placa, k.chip);
    std::snprintf(der, sizeof der, "pin %d", k.enchufe);
    cairo_set_source_rgb(c, 0, 0, 0);
    texto(c, xc + 12, y, izq, 14);
    texto(c, xe + we - 12, y, der, 14, true);
    color(c, k.grupo);
    cairo_set_line_width(c, 3);
    // Five pixels above the baseline, the wire meets the pin names at about mid-height.
    cairo_move_to(c, xc + wc, y - 5);
    cairo_line_to(c, xe, y - 5);
    cairo_stroke(c);
    cairo_arc(c, xc + wc, y - 5, 4, 0, 6.2832);
    cairo_fill(c);
    cairo_arc(c, xe, y - 5, 4, 0, 6.2832);
    cairo_fill(c);
    // The label on a white patch over the wire.
    char mitad[64];
    // A row with an empty bit gets its line name alone, without the slash.
    std::snprintf(mitad, sizeof mitad, k.bit[0] ? "%s  /  %s" : "%s%s", k.bit, k.linea);
    // Must equal the size given to texto below, or the patch and the centring would not fit the
    // label.
    cairo_set_font_size(c, 13);
    cairo_text_extents_t e;
    cairo_text_extents(c, mitad, &e);
    double xm = (xc + wc + xe) / 2 - e.x_advance / 2;
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_rectangle(c, xm - 6, y - 17, e.x_advance + 12, 22);
    cairo_fill(c);
    // The patch left white as the source colour; the label takes its wire's colour again.
    color(c, k.grupo);
    texto(c, xm, y, mitad, 13);
  }
  cairo_set_source_rgb(c, 0.3, 0.3, 0.3);
  texto(c, 40, alto - 25,
        "(inv.): the line is the inverse of its register bit, as on a PC port. Status pins have "
        "pull-ups; "
        "D0/D1 stay the USB serial link.",
        12);
  // Drops only the context's reference; s still holds the pixels for the PNG.
  cairo_destroy(c);
  cairo_status_t r = cairo_surface_write_to_png(s, argv[1]);
  cairo_surface_destroy(s);
  if (r != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "dibujar_cableado: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
