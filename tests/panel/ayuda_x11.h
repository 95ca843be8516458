// SPDX-License-Identifier: MIT
// What the panel's tests do from outside, as a user would: start programs, find their
// windows on the X display, click into them, and look at their pixels. Needs DISPLAY (the
// tests run under scripts/con_xvfb.sh) and xdotool and ImageMagick's import.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starts argv[0] (a path) with argv, in `dir` when not null, with this process's
// environment. Returns its pid, or -1.
int lanzar(const std::vector<std::string>& argv, const char* dir = nullptr);
// Waits up to `ms` for pid to end; true and its exit code (128 + signal when killed).
bool esperar_fin(int pid, int ms, int* codigo);
// SIGTERM, then SIGKILL after 2 s; reaps it. Does nothing for pid <= 0.
void terminar(int pid);
bool sigue_vivo(int pid);

// Standard output of a shell command.
std::string salida_de(const std::string& orden);

// The first visible window whose name matches the regular expression, polled for up to
// `ms`; "" when none appeared.
std::string buscar_ventana(const std::string& nombre, int ms);
std::string nombre_de_ventana(const std::string& ventana);
// Moves the pointer to (x, y) in the window's own coordinates and clicks `boton`
// (1 left, 3 right).
void clic(const std::string& ventana, int x, int y, int boton = 1);

// A picture of one window or of the whole screen ("root").
struct Captura {
  int ancho = 0, alto = 0;
  std::vector<uint8_t> rgb;  // ancho * alto * 3, rows from the top
};
bool capturar(const std::string& ventana, Captura* c);
// 0xRRGGBB at (x, y), or -1 outside.
int32_t pixel(const Captura& c, int x, int y);
// Each channel within `tolerancia` of 0xRRGGBB.
bool parecido(int32_t color, int32_t esperado, int tolerancia = 24);

// Monotonic milliseconds.
int64_t ahora_ms();
void dormir_ms(int ms);
