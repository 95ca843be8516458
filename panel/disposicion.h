// SPDX-License-Identifier: MIT
// Where the board panel puts its widgets, in window coordinates, and their colours. The panel
// builds itself from these numbers and its tests click and look at the same places, so the two
// cannot drift apart. The whole window fits a 1024x768 screen.
#pragma once

#include <cstdint>

namespace disposicion {

constexpr int ANCHO = 1000;
constexpr int ALTO = 740;

// Top line: which board file the panel is attached to.
constexpr int RUTA_X = 10, RUTA_Y = 8, RUTA_W = 980, RUTA_H = 24;

// The crane, drawn from its three axes.
constexpr int GRUA_X = 10, GRUA_Y = 40, GRUA_W = 380, GRUA_H = 296;
// Its top view: the jib turns about this centre; turning 0..1 spans 270 degrees around "up".
constexpr int PLANTA_CX = GRUA_X + 95, PLANTA_CY = GRUA_Y + 140, PLANTA_RADIO = 80;
constexpr double planta_grados(double giro) { return 90.0 + (0.5 - giro) * 270.0; }

// Output lamps, line n (1..8) at row n-1.
constexpr int SALIDA_X = 405, SALIDA_Y0 = 64, SALIDA_PASO = 32, LAMPARA = 24;
constexpr int salida_centro_x() { return SALIDA_X + LAMPARA / 2; }
constexpr int salida_centro_y(int n) { return SALIDA_Y0 + (n - 1) * SALIDA_PASO + LAMPARA / 2; }

// Input switches, input n (1..8) at row n-1.
constexpr int ENTRADA_X = 595, ENTRADA_Y0 = 64, ENTRADA_PASO = 32, INTERRUPTOR_W = 36,
              INTERRUPTOR_H = 24;
constexpr int entrada_centro_x() { return ENTRADA_X + INTERRUPTOR_W / 2; }
constexpr int entrada_centro_y(int n) {
  return ENTRADA_Y0 + (n - 1) * ENTRADA_PASO + INTERRUPTOR_H / 2;
}

// Analog channels 1..4, one slider each, in the right-hand column.
constexpr int ANALOGICA_X = 850, ANALOGICA_Y0 = 64, ANALOGICA_PASO = 32, ANALOGICA_W = 140,
              ANALOGICA_H = 22;

// Model switch and reset button.
constexpr int MODELO_X = 785, MODELO_Y = 200, MODELO_W = 200, MODELO_H = 26;
constexpr int REINICIAR_X = 785, REINICIAR_Y = 236, REINICIAR_W = 150, REINICIAR_H = 26;

// The timeline: a header (title, time window, pause), sixteen digital rows (outputs 1..8,
// then inputs 1..8), four analog rows, and the time axis. Time runs left to right and the
// right edge is the present (or the moment of the pause).
constexpr int CRONO_X = 10, CRONO_Y = 346, CRONO_W = 670, CRONO_H = 384;
constexpr int CRONO_CABECERA = 26;
constexpr int VENTANA_X = CRONO_X + 200, VENTANA_Y = CRONO_Y + 2, VENTANA_W = 80, VENTANA_H = 22;
constexpr int PAUSA_X = CRONO_X + 300, PAUSA_Y = CRONO_Y + 2, PAUSA_W = 90, PAUSA_H = 22;
constexpr int TRAZO_X = CRONO_X + 136, TRAZO_W = CRONO_W - 136 - 10;  // where traces are drawn
constexpr int FILA_DIGITAL_Y0 = CRONO_Y + CRONO_CABECERA + 4, FILA_DIGITAL_H = 14;
constexpr int FILA_ANALOGICA_Y0 = FILA_DIGITAL_Y0 + 16 * FILA_DIGITAL_H + 6, FILA_ANALOGICA_H = 24;
constexpr int EJE_TIEMPO_Y = FILA_ANALOGICA_Y0 + 4 * FILA_ANALOGICA_H + 2;
// Row k: 0..7 output lines 1..8, 8..15 inputs 1..8; its middle is inside a high level's bar.
constexpr int fila_digital_y(int k) { return FILA_DIGITAL_Y0 + k * FILA_DIGITAL_H; }
constexpr int fila_digital_centro(int k) { return fila_digital_y(k) + FILA_DIGITAL_H / 2; }
constexpr int fila_analogica_y(int canal) {
  return FILA_ANALOGICA_Y0 + (canal - 1) * FILA_ANALOGICA_H;
}
// Time windows the timeline offers, in seconds; the first shown is VENTANAS[VENTANA_INICIAL].
constexpr int VENTANAS[4] = {5, 10, 30, 60};
constexpr int VENTANA_INICIAL = 1;
// The x of a moment `ns_antes` nanoseconds before the right edge, in a window of `segundos`.
constexpr int crono_x(int64_t ns_antes, int segundos) {
  return TRAZO_X + TRAZO_W - int(ns_antes * TRAZO_W / (int64_t(segundos) * 1000000000));
}

// The newest port accesses.
constexpr int TRAZA_X = 690, TRAZA_Y = 366, TRAZA_W = 300, TRAZA_H = 364;
constexpr int TRAZA_LINEAS = 25;

// Colours, 0xRRGGBB.
constexpr int COLOR_PLUMA = 0xDCA01E;                // the crane's steel
constexpr int COLOR_APAGADA = 0x464646;              // output line off
constexpr int COLOR_ENCENDIDA = 0xFF3C28;            // output line on
constexpr int COLOR_INACTIVA = 0xC8C8C8;             // input not active
constexpr int COLOR_ACTIVA = 0x28BE3C;               // input active (model or set)
constexpr int COLOR_FORZADA_ACTIVA = 0xFF9600;       // input held active by the user
constexpr int COLOR_FORZADA_INACTIVA = 0x5A5A8C;     // input held inactive by the user
constexpr int COLOR_CRONO_FONDO = 0x10141C;          // timeline background
constexpr int COLOR_CRONO_SALIDA = 0xB4281E;         // an output line's high level ...
constexpr int COLOR_CRONO_SALIDA_BORDE = 0xFF6E5A;   // ... its top and its edges
constexpr int COLOR_CRONO_ENTRADA = 0x1E9632;        // an input's active level ...
constexpr int COLOR_CRONO_ENTRADA_BORDE = 0x5AE66E;  // ... its top and its edges
constexpr int COLOR_CRONO_ANALOGICA = 0xE6C832;      // an analog channel's trace

}  // namespace disposicion
