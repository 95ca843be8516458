// SPDX-License-Identifier: MIT
// The end of Ruzi when its windows cannot end it: its display is gone, or it does not
// answer and a signal asked Ruzi to end. Nothing more is switched: the watcher is stopped
// and the outputs stay as they were (as after Ctrl+C); io is released (a real port given
// back) unless a stuck board operation holds it; one line on standard error; the process
// ends without its exit list.
#pragma once

// Any thread; a second caller waits for the first one's end.
[[noreturn]] void ruzi_fin_urgente(const char* motivo);

// Ruzi's ending for a lost display (pantalla_al_perderse).
void ruzi_sin_pantalla();
