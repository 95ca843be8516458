// Temporary: the board's clock, change log and extended trace sampled from this process,
// until the board keeps them itself. Goes away when it does.
#pragma once

#include "tablero.h"

struct AccesoTraza {
  uint32_t orden;
  uint16_t puerto;
  uint8_t valor;
  uint8_t escritura;
  uint32_t pid;
  uint32_t repeticiones;
  int64_t ns;
  int64_t ns_ultimo;
  char proceso[16];
};
struct CambioTablero {
  uint32_t numero;
  uint32_t pid;
  int64_t ns;
  uint8_t salidas;
  uint8_t entradas;
  uint8_t datos, control, estado;
  uint8_t analogica[4];
  uint8_t modelo_activo;
  float ejes[3];
  char proceso[16];
};
int64_t tablero_ahora_ns();
uint32_t provisional_traza(AccesoTraza* destino, uint32_t max, uint32_t desde);
uint32_t tablero_cambios(CambioTablero* destino, uint32_t max, uint32_t desde);
uint32_t tablero_ultimo_cambio();
uint32_t tablero_esperar_cambio(uint32_t desde, int32_t ms);
#define AccesoPuerto AccesoTraza
#define tablero_traza provisional_traza
