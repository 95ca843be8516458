// SPDX-License-Identifier: MIT
// The simulated board reached directly: the floor the stream benches are measured against.
// One status read, and the held digital-input read (control 3, status, control 1, status),
// with that read as the four operations of one LOTE for the streams.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "tablero.h"

inline constexpr uint8_t LECTURA_DIGITAL[] = {0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0};

inline void bench_lectura_directa(benchmark::State& e) {
  for (auto _ : e) benchmark::DoNotOptimize(tablero_leer(889));
}

inline void bench_digital_directa(benchmark::State& e) {
  for (auto _ : e) {
    tablero_retener();
    tablero_escribir(890, 3);
    benchmark::DoNotOptimize(tablero_leer(889));
    tablero_escribir(890, 1);
    benchmark::DoNotOptimize(tablero_leer(889));
    tablero_soltar();
  }
}
