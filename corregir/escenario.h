// SPDX-License-Identifier: MIT
// A scenario: the board at the start, events in time, expectations and the program to run,
// as read from a teacher's TOML file. Times are nanoseconds from the program's start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "limites.h"

constexpr int64_t NS_POR_S = 1000000000;

struct EstadoInicial {
  bool modelo = true;
  bool hay_ejes = false;
  float ejes[3] = {0.5f, 0.5f, 0.5f};       // giro, cuerda, rail
  uint8_t entradas = 0;                     // inputs' own values, bit n-1 = input n
  uint8_t forzadas_mascara = 0;             // inputs held from the start ...
  uint8_t forzadas_valor = 0;               // ... at these values
  int32_t analogica[4] = {-1, -1, -1, -1};  // -1: left at 0
};

enum class Condicion : int32_t {
  tiempo,
  salida_encendida,
  salida_apagada,
  entrada_activa,
  entrada_inactiva
};
enum class Accion : int32_t { entrada, forzar, soltar, analogica, modelo, ejes, pulsar };

struct Evento {
  int32_t linea = 0;  // line in the scenario file
  Condicion cuando = Condicion::tiempo;
  int32_t cual = 0;   // line or input of the condition
  int64_t ns = 0;     // time from start, or delay after the condition
  int32_t veces = 0;  // tras: fires at most this many times (0: every time)
  Accion accion = Accion::entrada;
  int32_t n = 0;  // input, channel
  int32_t valor = 0;
  float ejes[3] = {0, 0, 0};
  std::string texto;  // caption of the button to press
};

struct TipoEspera;  // its kind (tipos_espera.h)

// A moment an expectation looks for: a line going on (or off), an input going active (or
// inactive), after the start.
struct Suceso {
  bool es_salida = true;
  int32_t cual = 0;
  bool nivel = true;
};

struct Expectativa {
  int32_t linea = 0;
  std::string nombre;
  const TipoEspera* tipo = nullptr;
  int32_t entrada = 0;      // reaccion, alcanza
  int32_t salida = 0;       // reaccion, encendida
  bool enciende = false;    // reaccion: the line must go on (else off)
  int32_t salida_b = 0;     // nunca_juntas: salida and salida_b
  uint8_t mascara = 0xFF;   // apagado_final: lines that must be off
  int64_t plazo_ns = 0;     // reaccion: within; alcanza, sale: before
  int64_t mantener_ns = 0;  // reaccion, umbral: how long it must hold (0: while the cause lasts)
  int32_t veces = 1;        // alcanza: how many times
  int32_t estado = 0;       // sale: exit status
  int32_t maximo = 0;       // ritmo: accesses per second
  int64_t minimo_ns = 0, maximo_ns = 0;  // encendida: length of the first on-stretch
  uint8_t encendidas = 0, apagadas = 0;  // estado_en: lines on and off at plazo_ns
  int32_t canal = 0, umbral = 0;         // umbral: analog channel and the level it reaches
  Suceso primero, despues;               // orden
  double puntos = 1;                     // its weight in the score
  bool visible = true;                   // shown in the student's own report
};

struct Escenario {
  std::string archivo;
  std::string huella;  // SHA-256 of the file, hex (set by the checker)
  std::string titulo;
  int64_t duracion_ns = 10 * NS_POR_S;  // the program is stopped after this
  std::vector<std::string> comando;     // empty: given on the command line / found per student
  Limites limites;                      // [programa] cpu, memoria, procesos, ...
  EstadoInicial inicio;
  std::vector<Evento> eventos;
  std::vector<Expectativa> expectativas;
};

// Reads and checks a scenario. On any error returns false with every problem in `errores`,
// one a line: "FILE:LINE: KEY: what was expected".
bool escenario_leer(const std::string& ruta, Escenario* escenario,
                    std::vector<std::string>* errores);
bool escenario_leer_texto(const std::string& texto, const std::string& nombre, Escenario* escenario,
                          std::vector<std::string>* errores);
