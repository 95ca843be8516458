// SPDX-License-Identifier: MIT
// What each board line means on the crane, as the panel's lamps, switches, sliders and
// timeline name them.
#pragma once

// Output line n drives NOMBRE_SALIDA[n-1]; input n carries NOMBRE_ENTRADA[n-1].
inline const char* const NOMBRE_SALIDA[8] = {
    "1  giro izquierda", "2  giro derecha",  "3  soltar cuerda", "4  recoger cuerda",
    "5  rail atrás",     "6  rail adelante", "7  (libre)",       "8  (libre)"};
inline const char* const NOMBRE_ENTRADA[8] = {
    "1  límite giro izq.", "2  límite giro der.", "3  cuerda abajo", "4  cuerda arriba",
    "5  rail delante",     "6  rail detrás",      "7  (libre)",      "8  (libre)"};
inline const char* const NOMBRE_ANALOGICA[4] = {"A1 (giro)", "A2", "A3", "A4"};
