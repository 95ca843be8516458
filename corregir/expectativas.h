// Judging a run: each expectation of the scenario against the board's change log and port
// trace, with the time and the evidence, and the window of time it looked at.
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
  std::string tipo;       // the scenario's type, or "programa" for how the program behaved
  bool paso = false;
  int64_t ns = -1;        // the decisive moment, -1 when none
  std::string evidencia;
  std::vector<Ventana> ventanas;
  double puntos = 0;      // its weight in the score ("the program runs" weighs nothing)
  bool visible = true;    // in the student's own report
};

// How the program itself behaved (started, no crash, no flood, nothing left behind), then
// one result per expectation, in the scenario's order.
std::vector<Resultado> expectativas_evaluar(const Escenario& e, const Registro& r);
// Why the program's work cannot be judged (it never started, failed before touching the
// board, was cut short by the teacher), or "" when it can.
std::string expectativas_no_corrio(const Registro& r);
// Points earned and points there were.
void expectativas_puntos(const std::vector<Resultado>& v, double* ganados, double* total);
// The run passes when every result does.
bool expectativas_todas(const std::vector<Resultado>& v);
// "1.234 s"
std::string texto_segundos(int64_t ns);
