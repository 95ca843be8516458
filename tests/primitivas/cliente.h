// SPDX-License-Identifier: MIT
// What the primitives tests share: the library loaded as a client loads it (dlopen by path,
// dlsym by exact name), the simulated board's trace as short texts, and a check of which
// libraries are mapped into the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "primitivas_talda.h"
#include "tablero.h"

// The 29 primitives, looked up by name. Types come from the public header.
struct Cliente {
  void* h = nullptr;
#define PRIMITIVA(nombre) decltype(&::nombre) nombre = nullptr;
#include "lista_primitivas.inc"
#undef PRIMITIVA
};

// dlopen of the built library (RTLD_NOW | RTLD_LOCAL) and a lookup of every primitive.
// False when the library or a name is missing; `error` says which.
bool cliente_cargar(Cliente& c, std::string& error);
// dlclose; the structure is emptied.
void cliente_descargar(Cliente& c);

// True when an object whose path holds `fragmento` (e.g. "/libio.so") is mapped.
bool mapeada(const char* fragmento);

// Register accesses after orden `desde`, as "W890:7", "W888:4" (writes) and "R889" (reads).
std::vector<std::string> accesos_desde(uint32_t desde);
// The accesses of the three sequences, in the same notation.
std::vector<std::string> escritura_salida(int32_t octeto);
std::vector<std::string> lectura_digital();
std::vector<std::string> lectura_analogica(int32_t mascara);
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

#include <gtest/gtest.h>

// Each test on its own board file (IO_SIM_FILE), crane model off, the board at power-on,
// and the library freshly loaded: shadow 0, io unbound.
class PruebaCliente : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Unloads and loads the library again: a fresh shadow and binding.
  void recargar();
  // The orden of the newest access: accesses after this mark belong to what follows.
  uint32_t marca() const { return tablero_ultimo_orden(); }

  Cliente p;
  std::string ruta_tablero;
};
