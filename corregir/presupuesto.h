// SPDX-License-Identifier: MIT
// A class run's disk budget: what the whole run may write into OUT, checked against the free
// space before anything runs, so that a full disk never loses the results of the runs done.
// Each run keeps little behind (its outputs cut to RECORTE once judged, its folder to a share
// of what is free), as many run at once as the space for their outputs in flight allows, and
// a reserve kept aside at the start is given back for the class tables when the disk is full.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "limites.h"

// What a judged run keeps of each of its outputs (standard output and error, the compile's).
constexpr int64_t RECORTE = 64 << 10;
// What each run's reports, pictures and board file may take, its folder apart.
constexpr int64_t QUEDA_POR_CORRIDA = 4LL << 20;
// Kept aside at the start for the class tables.
constexpr int64_t RESERVA = 4LL << 20;

struct Presupuesto {
  int32_t a_la_vez = 1;           // runs at once, at most as asked
  int64_t carpeta_guardada = -1;  // bytes of each run's folder kept in its results
  std::string problema;           // why the class cannot run here ("": it can)
};

// For a class of submissions of `entregas` bytes each, into `salida`, `trabajos` at once.
Presupuesto presupuesto_clase(const std::string& salida, const Limites& m,
                              const std::vector<int64_t>& entregas, int32_t trabajos);
// The reserve's file in `salida`: made at the start, removed when a table finds no room.
bool presupuesto_reservar(const std::string& salida);
void presupuesto_liberar(const std::string& salida);
// Cuts the file at `ruta` to RECORTE bytes, saying so at its end.
void presupuesto_recortar(const std::string& ruta);
