// Where the board panel puts its widgets, in window coordinates, and their colours. The panel builds itself
// from these numbers and its tests click and look at the same places, so the two cannot
// drift apart.
#pragma once

namespace disposicion {

constexpr int ANCHO = 780;
constexpr int ALTO = 560;

// Top line: which board file the panel is attached to.
constexpr int RUTA_X = 10, RUTA_Y = 8, RUTA_W = 760, RUTA_H = 24;

// The crane, drawn from its three axes.
constexpr int GRUA_X = 10, GRUA_Y = 40, GRUA_W = 380, GRUA_H = 300;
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

// Analog channels 1..4, one slider each.
constexpr int ANALOGICA_X = 90, ANALOGICA_Y0 = 372, ANALOGICA_PASO = 30, ANALOGICA_W = 300,
              ANALOGICA_H = 22;

// Model switch and reset button.
constexpr int MODELO_X = 10, MODELO_Y = 500, MODELO_W = 200, MODELO_H = 26;
constexpr int REINICIAR_X = 240, REINICIAR_Y = 500, REINICIAR_W = 150, REINICIAR_H = 26;

// The newest port accesses.
constexpr int TRAZA_X = 405, TRAZA_Y = 372, TRAZA_W = 365, TRAZA_H = 178;
constexpr int TRAZA_LINEAS = 20;

// Colours, 0xRRGGBB.
constexpr int COLOR_PLUMA = 0xDCA01E;             // the crane's steel
constexpr int COLOR_APAGADA = 0x464646;           // output line off
constexpr int COLOR_ENCENDIDA = 0xFF3C28;         // output line on
constexpr int COLOR_INACTIVA = 0xC8C8C8;          // input not active
constexpr int COLOR_ACTIVA = 0x28BE3C;            // input active (model or set)
constexpr int COLOR_FORZADA_ACTIVA = 0xFF9600;    // input held active by the user
constexpr int COLOR_FORZADA_INACTIVA = 0x5A5A8C;  // input held inactive by the user

}  // namespace disposicion
