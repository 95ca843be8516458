// SPDX-License-Identifier: MIT
// Crane state and the board writes and reads that the crane program makes.
#include "estado_grua.h"

#include <mutex>

#include "io.h"
#include "secuencias.h"

int32_t motor1 = 0;
int32_t motor2 = 0;
int32_t motor3 = 0;
int32_t dato = 0;

void encender(int32_t valor) { SALIDA_DIGITAL(valor); }

int32_t leedigital() { return VE_INT(); }

void actualizar_salidas() {
  GuardaTablero g(cerrojo_tablero);
  encender(motor1 + motor2 + motor3);
}

void apagar_salidas() { encender(0); }
