// SPDX-License-Identifier: MIT
// The timeline picture read back: its size, and the colours of a failed and of a passed
// window where the picture says they are.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>

#include "dibujo.h"

namespace {

struct Pixel {
  int r, g, b;
};

// Reads one pixel straight from the image's memory. It expects 32-bit pixels with red in bits 16
// to 23, and it checks no bounds, so x and y must lie inside the surface.
Pixel pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* d = cairo_image_surface_get_data(s);
  // The stride is in bytes and can exceed the width times 4, so the row offset comes from cairo
  // and only the column is scaled by 4.
  uint32_t v = *reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(s) +
                                                  x * 4);
  return Pixel{int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
}

TEST(Dibujo, TamanoYVentanasDeColor) {
  Registro r;
  r.fin_ns = 4 * NS_POR_S;
  CambioTablero c{};
  r.cambios.push_back(c);
  // push_back copies, so c is changed and pushed again: salidas is 0 from 0 s, 1 from 1 s and 0
  // again from 3 s.
  c.ns = NS_POR_S;
  c.salidas = 1;
  r.cambios.push_back(c);
  c.ns = 3 * NS_POR_S;
  c.salidas = 0;
  r.cambios.push_back(c);
  r.eventos.push_back(EventoHecho{0, 2 * NS_POR_S, "entrada 1 on"});
  std::vector<Resultado> v(3);
  v[0].nombre = "programa";
  v[0].tipo = "programa";
  v[0].paso = true;
  v[0].ventanas.push_back(Ventana{0, r.fin_ns, true});
  v[1].nombre = "reaccion";
  v[1].tipo = "reaccion";
  v[1].ventanas.push_back(Ventana{2 * NS_POR_S, 3 * NS_POR_S, false});
  v[2].nombre = "llega";
  v[2].tipo = "alcanza";
  v[2].paso = true;
  v[2].ventanas.push_back(Ventana{0, NS_POR_S, true});

  std::string dir = std::string(CARPETA_PRUEBAS) + "/dibujo";
  std::filesystem::create_directories(dir);
  std::string error;
  ASSERT_TRUE(dibujo_escribir(dir + "/l.svg", dir + "/l.png", "prueba", r, v, &error)) << error;
  EXPECT_GT(std::filesystem::file_size(dir + "/l.svg"), 1000u);

  cairo_surface_t* s = cairo_image_surface_create_from_png((dir + "/l.png").c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), DIBUJO_ANCHO);
  EXPECT_EQ(cairo_image_surface_get_height(s), dibujo_alto(v.size()));

  int x, y;
  // Multiplying before dividing gives exactly 2.5 s in integers, the middle of row 1's window; 5 /
  // 2 on its own would truncate to 2, the window's edge.
  dibujo_punto(r, v.size(), 1, NS_POR_S * 5 / 2, &x, &y);  // inside the failed window
  Pixel rojo = pixel(s, x, y);
  EXPECT_GT(rojo.r, 180);
  EXPECT_LT(rojo.g, 80);
  EXPECT_LT(rojo.b, 80);
  dibujo_punto(r, v.size(), 1, NS_POR_S / 2, &x, &y);  // the same row, outside it: not red
  Pixel fuera = pixel(s, x, y);
  EXPECT_FALSE(fuera.r > 180 && fuera.g < 80);
  dibujo_punto(r, v.size(), 2, NS_POR_S / 2, &x, &y);  // inside the passed window
  Pixel verde = pixel(s, x, y);
  EXPECT_GT(verde.g, 140);
  EXPECT_LT(verde.r, 80);
  cairo_surface_destroy(s);
}

TEST(Dibujo, UnaRutaQueNoSePuedeEscribir) {
  Registro r;
  r.fin_ns = NS_POR_S;
  r.cambios.push_back(CambioTablero{});
  std::vector<Resultado> v(1);
  std::string error;
  // Both paths lie in a folder that does not exist. The error must carry that folder, but either
  // of the two files may be the one it names.
  EXPECT_FALSE(dibujo_escribir("/nonexistent/l.svg", "/nonexistent/l.png", "x", r, v, &error));
  EXPECT_NE(error.find("/nonexistent/"), std::string::npos) << error;
}

}  // namespace
