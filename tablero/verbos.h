// SPDX-License-Identifier: MIT
// The verbs of tablero, one file each under verbos/, in one table (verbos.cpp): their
// order in the help and in every list of verbs, their summaries, their arguments and
// what each does. main() only parses and hands over to the verb chosen.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>

struct VerboTablero {
  const char* nombre;
  const char* resumen;                // marked with N_, translated when shown
  void (*preparar)(CLI::App& verbo);  // its arguments, its own verbs, its help's footer
  int (*correr)(CLI::App& verbo);     // once the whole line parsed; returns the exit status
};

// The first is the verb of a call that names none.
extern const VerboTablero VERBOS_TABLERO[];
extern const int32_t NUM_VERBOS_TABLERO;

void preparar_show(CLI::App& verbo);
int correr_show(CLI::App& verbo);
void preparar_get(CLI::App& verbo);
int correr_get(CLI::App& verbo);
void preparar_set(CLI::App& verbo);
int correr_set(CLI::App& verbo);
void preparar_force(CLI::App& verbo);
int correr_force(CLI::App& verbo);
void preparar_write(CLI::App& verbo);
int correr_write(CLI::App& verbo);
void preparar_read(CLI::App& verbo);
int correr_read(CLI::App& verbo);
void preparar_trace(CLI::App& verbo);
int correr_trace(CLI::App& verbo);
void preparar_clear(CLI::App& verbo);
int correr_clear(CLI::App& verbo);
void preparar_watch(CLI::App& verbo);
int correr_watch(CLI::App& verbo);
void preparar_servir(CLI::App& verbo);
int correr_servir(CLI::App& verbo);
void preparar_reset(CLI::App& verbo);
int correr_reset(CLI::App& verbo);
void preparar_board(CLI::App& verbo);
int correr_board(CLI::App& verbo);
#ifndef _WIN32
void preparar_probe(CLI::App& verbo);
int correr_probe(CLI::App& verbo);
#endif
void preparar_help(CLI::App& verbo);
int correr_help(CLI::App& verbo);
