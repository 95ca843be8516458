// SPDX-License-Identifier: MIT
// The kinds of expectation a scenario's [[espera]] may have, each defined once here: its
// name, its keys (how each is read and where it goes), the rules between them, its check,
// and its line in the docs. The parser, the checker and the reports read this table, and a
// test holds the manual page's list (and the README's table) to it.
#pragma once

#include <cstdint>
#include <string>

#include "escenario.h"

struct Registro;
struct Resultado;

enum class Forma : int32_t {
  entero,    // a whole number from minimo to maximo, into an int32_t
  segundos,  // seconds, whole or not, into an int64_t of nanoseconds
  si_no,     // true or false, into a bool
  lineas,    // a list of lines 1..8, into a uint8_t mask
  suceso,    // { salida = N, encendida = B } or { entrada = N, activa = B }, into a Suceso
};

struct ClaveEspera {
  const char* nombre = nullptr;
  Forma forma = Forma::entero;
  int64_t minimo = 0, maximo = 0;  // Forma::entero
  bool obligatoria = false;
  void* (*campo)(Expectativa*) = nullptr;  // where its value goes
};

constexpr int32_t CLAVES_ESPERA_MAXIMO = 7;

struct TipoEspera {
  const char* nombre;
  ClaveEspera claves[CLAVES_ESPERA_MAXIMO];  // in the order the docs and errors list them
  // Rules between its keys once they are read (`presentes`: bit i set when claves[i] was
  // given): nullptr, or what is wrong with `*clave` set to the key it is said of.
  const char* (*ajustar)(Expectativa* x, uint32_t presentes, const char** clave);
  void (*juzgar)(const Expectativa& e, const Registro& r, Resultado* x);
  bool sin_correr;         // judged even when the program did not do its work
  const char* claves_doc;  // the docs: its keys, defaults in parentheses
  const char* pasa;        // the docs: when it passes
};

extern const TipoEspera TIPOS_ESPERA[];
extern const int32_t TIPOS_ESPERA_CUANTOS;
// The keys of every [[espera]], whatever its kind.
extern const char* const CLAVES_COMUNES[4];

// The kind named `nombre`, or nullptr.
const TipoEspera* tipo_espera(const std::string& nombre);
// "reaccion, nunca_juntas, ... or umbral", `o` being the last joiner (" or ").
std::string tipos_espera_lista(const std::string& o);
