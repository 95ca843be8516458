// SPDX-License-Identifier: MIT
// Judging a run: how the program itself behaved, then each expectation of the scenario by
// its kind's check (tipos_espera.h), and the score.
#pragma once

#include <string>
#include <vector>

#include "juicios.h"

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
