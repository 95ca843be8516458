// SPDX-License-Identifier: MIT
// The check of each kind of expectation: a run's change log and port trace against one
// expectation, giving whether it passed, the decisive moment, the evidence and the windows
// of time it looked at. tipos_espera.h says which check each kind uses.
#pragma once

#include <string>
#include <vector>

#include "escenario.h"
#include "sesion.h"

struct Ventana {
  int64_t desde = 0, hasta = 0;  // from the start
  bool bien = true;
};

struct Resultado {
  std::string nombre;
  std::string tipo;  // the scenario's type, or "programa" for how the program behaved
  bool paso = false;
  int64_t ns = -1;  // the decisive moment, -1 when none
  std::string evidencia;
  std::vector<Ventana> ventanas;
  double puntos = 0;    // its weight in the score ("the program runs" weighs nothing)
  bool visible = true;  // in the student's own report
};

void juzgar_reaccion(const Expectativa& e, const Registro& r, Resultado* x);
void juzgar_nunca_juntas(const Expectativa& e, const Registro& r, Resultado* x);
void juzgar_alcanza(const Expectativa& e, const Registro& r, Resultado* x);
void juzgar_apagado_final(const Expectativa& e, const Registro& r, Resultado* x);
void juzgar_sale(const Expectativa& e, const Registro& r, Resultado* x);
void juzgar_ritmo(const Expectativa& e, const Registro& r, Resultado* x);
void juzgar_encendida(const Expectativa& e, const Registro& r, Resultado* x);
void juzgar_nada_antes(const Expectativa& e, const Registro& r, Resultado* x);
void juzgar_orden(const Expectativa& e, const Registro& r, Resultado* x);
void juzgar_estado_en(const Expectativa& e, const Registro& r, Resultado* x);
void juzgar_umbral(const Expectativa& e, const Registro& r, Resultado* x);

// Adds a window to `x` (up to a bound: a picture needs no more).
void juicio_ventana(Resultado* x, int64_t desde, int64_t hasta, bool bien);
// "1.234 s"
std::string texto_segundos(int64_t ns);
