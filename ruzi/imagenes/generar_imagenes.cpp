// SPDX-License-Identifier: MIT
// Draws the crane program's seven pictures: 300 x 300, 24-bit BMP, a tower crane with its
// jib (the bar), trolley, rope and hook; each motion picture adds a red arrow and shows
// the crane in the position the motion leads to.
//   generar_imagenes <directory>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int32_t LADO = 300;

struct Color {
  uint8_t r, g, b;
};

const Color CIELO = {205, 228, 245};
const Color SUELO = {118, 150, 86};
const Color AMARILLO = {242, 186, 24};
const Color NEGRO = {30, 30, 30};
const Color GRIS = {120, 120, 128};
const Color GRIS_CLARO = {175, 175, 180};
const Color ROJO = {214, 28, 28};
const Color MADERA = {160, 104, 48};
const Color CRISTAL = {120, 180, 220};

std::vector<Color> lienzo(LADO* LADO);

void punto(int32_t x, int32_t y, Color c) {
  if (x >= 0 && x < LADO && y >= 0 && y < LADO) lienzo[y * LADO + x] = c;
}

void rectangulo(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color c) {
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) punto(x, y, c);
}

void disco(double cx, double cy, double r, Color c) {
  for (int32_t y = static_cast<int32_t>(cy - r - 1); y <= cy + r + 1; ++y)
    for (int32_t x = static_cast<int32_t>(cx - r - 1); x <= cx + r + 1; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) punto(x, y, c);
}

void linea(double x0, double y0, double x1, double y1, double grosor, Color c) {
  double largo = std::hypot(x1 - x0, y1 - y0);
  int32_t pasos = static_cast<int32_t>(largo * 2) + 1;
  for (int32_t i = 0; i <= pasos; ++i) {
    double t = static_cast<double>(i) / pasos;
    disco(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, grosor / 2, c);
  }
}

void triangulo(double ax, double ay, double bx, double by, double cx, double cy, Color c) {
  auto lado = [](double px, double py, double qx, double qy, double x, double y) {
    return (qx - px) * (y - py) - (qy - py) * (x - px);
  };
  for (int32_t y = 0; y < LADO; ++y)
    for (int32_t x = 0; x < LADO; ++x) {
      double d1 = lado(ax, ay, bx, by, x, y), d2 = lado(bx, by, cx, cy, x, y),
             d3 = lado(cx, cy, ax, ay, x, y);
      bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
      if (!(neg && pos)) punto(x, y, c);
    }
}

// A straight arrow from (x0, y0) to its head at (x1, y1).
void flecha(double x0, double y0, double x1, double y1, Color c) {
  double largo = std::hypot(x1 - x0, y1 - y0);
  double ux = (x1 - x0) / largo, uy = (y1 - y0) / largo;
  double bx = x1 - ux * 22, by = y1 - uy * 22;
  linea(x0, y0, bx, by, 8, c);
  triangulo(x1, y1, bx - uy * 15, by + ux * 15, bx + uy * 15, by - ux * 15, c);
}

// A turning arrow: the front half of an ellipse round the tower, its head at the left
// (izquierda) or right end.
void flecha_giro(bool izquierda, Color c) {
  const double cx = 140, cy = 150, rx = 95, ry = 26;
  const double desde = 0.15, hasta = 3.14159265 - 0.15;  // front half, below the centre
  double px = 0, py = 0;
  for (int32_t i = 0; i <= 120; ++i) {
    double a = desde + (hasta - desde) * i / 120.0;
    double x = cx + rx * std::cos(a), y = cy + ry * std::sin(a);
    if (i > 0) linea(px, py, x, y, 7, c);
    px = x;
    py = y;
  }
  double a = izquierda ? hasta : desde;
  double ex = cx + rx * std::cos(a), ey = cy + ry * std::sin(a);
  // Tangent of the ellipse, pointing the way of the turn.
  double tx = -rx * std::sin(a), ty = ry * std::cos(a);
  if (!izquierda) {
    tx = -tx;
    ty = -ty;
  }
  double n = std::hypot(tx, ty);
  tx /= n;
  ty /= n;
  double hx = ex + tx * 24, hy = ey + ty * 24;
  triangulo(hx, hy, ex - ty * 15, ey + tx * 15, ex + ty * 15, ey - tx * 15, c);
}

// Where the bar (jib) ends and how far the hook hangs.
struct Postura {
  int32_t punta;   // x of the jib's end
  int32_t gancho;  // y of the hook
};

void grua(Postura p) {
  rectangulo(0, 0, LADO - 1, LADO - 1, CIELO);
  rectangulo(0, 262, LADO - 1, LADO - 1, SUELO);

  // Tower: a yellow lattice mast on a concrete base.
  rectangulo(112, 250, 168, 264, GRIS);
  rectangulo(130, 76, 150, 250, AMARILLO);
  for (int32_t y = 76; y < 250; y += 20) {
    linea(130, y, 150, y + 20, 2, NEGRO);
    linea(150, y, 130, y + 20, 2, NEGRO);
  }
  linea(130, 76, 130, 250, 2, NEGRO);
  linea(150, 76, 150, 250, 2, NEGRO);

  // Apex and ties to both ends of the jib.
  linea(140, 62, 140, 28, 4, NEGRO);
  linea(140, 30, 62, 62, 2, NEGRO);
  linea(140, 30, p.punta, 62, 2, NEGRO);

  // Counter-jib with its counterweight, then the jib (the bar) out to its end.
  rectangulo(60, 62, 140, 72, AMARILLO);
  rectangulo(62, 73, 88, 96, GRIS_CLARO);
  linea(62, 73, 88, 96, 1, GRIS);
  rectangulo(140, 62, p.punta, 72, AMARILLO);
  for (int32_t x = 60; x + 10 <= p.punta; x += 10) linea(x, 72, x + 10, 62, 1, NEGRO);
  linea(60, 62, p.punta, 62, 2, NEGRO);
  linea(60, 72, p.punta, 72, 2, NEGRO);
  linea(p.punta, 62, p.punta, 72, 2, NEGRO);

  // Cab below the jib.
  rectangulo(150, 74, 170, 92, GRIS_CLARO);
  rectangulo(156, 78, 167, 86, CRISTAL);

  // Trolley near the end, rope, hook and its load.
  int32_t carro = p.punta - 16;
  rectangulo(carro - 9, 73, carro + 9, 80, NEGRO);
  linea(carro, 80, carro, p.gancho, 2, NEGRO);
  rectangulo(carro - 5, p.gancho, carro + 5, p.gancho + 6, GRIS);
  linea(carro, p.gancho + 6, carro, p.gancho + 14, 3, NEGRO);
  linea(carro, p.gancho + 14, carro - 6, p.gancho + 14, 3, NEGRO);
  linea(carro - 6, p.gancho + 14, carro - 6, p.gancho + 10, 3, NEGRO);
  rectangulo(carro - 12, p.gancho + 17, carro + 12, p.gancho + 33, MADERA);
  linea(carro - 12, p.gancho + 17, carro + 12, p.gancho + 33, 1, NEGRO);
  linea(carro + 12, p.gancho + 17, carro - 12, p.gancho + 33, 1, NEGRO);
}

bool escribir_bmp(const std::string& ruta) {
  std::FILE* f = std::fopen(ruta.c_str(), "wb");
  if (!f) return false;
  const uint32_t fila = LADO * 3;  // 900, already a multiple of 4
  const uint32_t datos = fila * LADO;
  uint8_t cab[54] = {'B', 'M'};
  auto u32 = [&](int32_t pos, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) cab[pos + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  u32(2, 54 + datos);
  u32(10, 54);
  u32(14, 40);
  u32(18, LADO);
  u32(22, LADO);
  cab[26] = 1;   // planes
  cab[28] = 24;  // bits per pixel
  u32(34, datos);
  u32(38, 2835);  // 72 dpi
  u32(42, 2835);
  bool bien = std::fwrite(cab, 1, sizeof cab, f) == sizeof cab;
  std::vector<uint8_t> linea_bmp(fila);
  for (int32_t y = LADO - 1; y >= 0 && bien; --y) {  // bottom-up
    for (int32_t x = 0; x < LADO; ++x) {
      const Color& c = lienzo[y * LADO + x];
      linea_bmp[x * 3] = c.b;
      linea_bmp[x * 3 + 1] = c.g;
      linea_bmp[x * 3 + 2] = c.r;
    }
    bien = std::fwrite(linea_bmp.data(), 1, fila, f) == fila;
  }
  return std::fclose(f) == 0 && bien;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s <directorio>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const Postura reposo = {250, 170};
  bool bien = true;

  grua(reposo);
  bien = bien && escribir_bmp(dir + "/ruzi.bmp");

  grua(reposo);
  flecha_giro(true, ROJO);
  bien = bien && escribir_bmp(dir + "/gruagiro1.bmp");

  grua(reposo);
  flecha_giro(false, ROJO);
  bien = bien && escribir_bmp(dir + "/gruagiro2.bmp");

  grua({250, 212});
  flecha(262, 120, 262, 232, ROJO);
  bien = bien && escribir_bmp(dir + "/gruacuerdaabajo.bmp");

  grua({250, 96});
  flecha(262, 232, 262, 110, ROJO);
  bien = bien && escribir_bmp(dir + "/gruacuerdaarriba.bmp");

  grua({196, 170});
  flecha(282, 40, 200, 40, ROJO);
  bien = bien && escribir_bmp(dir + "/gruabarradentro.bmp");

  grua({288, 170});
  flecha(172, 18, 292, 18, ROJO);
  bien = bien && escribir_bmp(dir + "/gruabarrafuera.bmp");

  if (!bien) {
    std::fprintf(stderr, "%s: no se pudieron escribir las imagenes en %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
