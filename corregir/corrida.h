// SPDX-License-Identifier: MIT
// One submission from start to results: its folder, its board, its run, its verdict, its
// JUnit file and its timeline, all in OUT/<name>/. Meant for a worker process of its own.
#pragma once

#include <string>
#include <vector>

#include "entrega.h"
#include "escenario.h"

struct Opciones {
  bool aislar = true;             // bubblewrap when it works here
  bool mostrar = true;            // print the verdict on standard output
  int32_t a_la_vez = 1;           // runs at once (class mode's -j)
  int64_t carpeta_guardada = -1;  // bytes of its folder kept in its results (-1: all)
  bool recortar = false;          // its outputs cut to RECORTE once judged (a class's disk budget)
};

// How a run ended, as its worker's exit status and its row's code in fila.txt.
constexpr int32_t FILA_PASA = 0;
constexpr int32_t FILA_FALLA = 1;
constexpr int32_t FILA_ERROR = 3;       // no verdict: the checker's own failure
constexpr int32_t FILA_SIN_JUZGAR = 4;  // cut short by the teacher, or never started: no mark

// Runs it; returns FILA_PASA when every result passed, FILA_FALLA when one failed,
// FILA_ERROR when the results could not be written, FILA_SIN_JUZGAR when it was cut short. The
// line-per-result summary the class table reads is left in OUT/<name>/resultado.tsv.
int32_t corrida_hacer(const Escenario& e, const Entrega& entrega, const std::string& carpeta_salida,
                      const Opciones& o);

// Runs corrida_hacer in a forked worker (the board attach is per process). Returns its pid.
pid_t corrida_en_trabajador(const Escenario& e, const Entrega& entrega,
                            const std::string& carpeta_salida, const Opciones& o);

// Asks the runs of this process to stop as at the end of their scenario (signal handlers).
void corrida_cancelar();

// One line of OUT/<name>/resultado.tsv read back.
struct LineaResultado {
  std::string nombre, tipo, evidencia;
  bool paso = false;
  double puntos = 0;
  bool visible = true;
};
// OUT/<folder>/fila.txt: the run's end (a FILA_ code) and the student's name; written
// last, so that a run without it did not finish.
bool corrida_escribir_fila(const std::string& carpeta, const std::string& nombre, int32_t codigo);
bool corrida_leer_fila(const std::string& carpeta, std::string* nombre, int32_t* codigo);
bool corrida_leer_resultado(const std::string& ruta, std::vector<LineaResultado>* v);
