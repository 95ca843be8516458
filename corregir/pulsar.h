// SPDX-License-Identifier: MIT
// Pressing a button of a window on the X display by the window's title and the button's
// caption ("Ruzi/Manual", "Manual/Girar Izquierda"), with xdotool. The windows whose
// layouts are known are Ruzi's: their buttons sit at fixed places.
#pragma once

#include <string>

// True when `texto` names a known button ("WINDOW/CAPTION").
bool pulsar_conocido(const std::string& texto);
// Clicks it on $DISPLAY; false with `error` when the window is not there or xdotool fails.
bool pulsar_boton(const std::string& texto, std::string* error);
