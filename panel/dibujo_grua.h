// SPDX-License-Identifier: MIT
// The crane picture of the board panel: a top view (the jib turned by the turning axis,
// the trolley on it) and a side view (tower, jib, trolley on the rail, rope and hook),
// with the six limit switches lit while their inputs are active.
#pragma once

#include <cstdint>

#include "tablero.h"

class Fl_Widget;

// A new widget inside the current FLTK group; owned by that group.
Fl_Widget* dibujo_grua_crear(int x, int y, int w, int h);

// Shows these axes and inputs; redraws only when something visible changed.
void dibujo_grua_poner(Fl_Widget* dibujo, EjesGrua ejes, uint8_t entradas, bool modelo);
