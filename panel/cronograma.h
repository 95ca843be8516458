// SPDX-License-Identifier: MIT
// The panel's timeline, as a logic analyser shows it: output lines 1..8 and inputs 1..8 as
// levels, analog channels 1..4 as stepped traces, over the last 5, 10, 30 or 60 seconds,
// with a time axis and a pause that freezes the view while samples keep arriving.
#pragma once

#include <cstdint>

// The lines and channels as they were from `ns` (board clock) until the next sample.
struct MuestraCronograma {
  int64_t ns;
  uint8_t salidas, entradas;  // bit n-1 = line / input n; inputs 1 = active
  uint8_t analogica[4];
};

// Builds the timeline inside the current FLTK group, where disposicion puts it. `reloj`
// gives the board clock in nanoseconds, the clock the samples are stamped with.
void cronograma_crear(int64_t (*reloj)());

// Appends the board's state after a change. A sample stamped before the newest one is
// taken at the newest one's time (the order of changes is what counts). Samples older
// than the longest window are let go, so memory stays bounded.
void cronograma_anadir(const MuestraCronograma& m);

// Counts changes that were never seen (they left the board's log before being read).
void cronograma_perdidos(uint32_t cuantos);

bool cronograma_en_pausa();
