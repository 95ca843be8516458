// SPDX-License-Identifier: MIT
// The timeline picture of a run (cairo): the eight outputs, the eight inputs, the analog
// channels and the crane's axes over time, the events marked, and one row per expectation
// with its windows in green (passed) or red (failed).
#pragma once

#include <string>
#include <vector>

#include "expectativas.h"

constexpr int32_t DIBUJO_ANCHO = 1200;

// Starts finding the picture's fonts in a thread of its own, so that a run's picture does
// not wait for them; dibujo_escribir waits for it to end.
void dibujo_calentar();
// Writes SVG and PNG; false with `error` set when either cannot be written.
bool dibujo_escribir(const std::string& ruta_svg, const std::string& ruta_png,
                     const std::string& titulo, const Registro& r, const std::vector<Resultado>& v,
                     std::string* error);
// Height of the picture for `resultados` rows of expectations.
int32_t dibujo_alto(size_t resultados);
// Where the picture shows time `ns` in the row of result `indice`: the pixel's centre.
void dibujo_punto(const Registro& r, size_t resultados, size_t indice, int64_t ns, int32_t* x,
                  int32_t* y);
