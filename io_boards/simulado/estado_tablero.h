// Inside the simulated board: the layout of the shared board file and the functions that
// work on it with its lock held. Not part of the board's API.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "memoria_compartida.h"
#include "tablero.h"

constexpr uint32_t TABLERO_MAGIA = 0x42544F49;  // "IOTB"
// 2: a header line, then a robust mutex on a line of its own (1 had a pid as its lock).
constexpr uint32_t TABLERO_VERSION = 2;

enum { EJE_GIRO = 0, EJE_CUERDA = 1, EJE_RAIL = 2 };
// An axis position is the time of travel from its 0 end, 0..RECORRIDO_NS: whole
// nanoseconds keep the model exact whichever way its time is cut up.
constexpr int64_t RECORRIDO_NS = static_cast<int64_t>(TABLERO_MS_RECORRIDO) * 1000000;

// One board. The header is written once, before the file gets its name; everything after
// the lock is read and written only with the lock held. Values read from the file are
// checked before use: a field set by hand to anything gives a clamped value, never
// undefined behaviour.
struct EstadoTablero {
  // Line 0: the header. Any version of ours starts with these three words.
  uint32_t magia;
  uint32_t version;
  uint32_t tamano;
  uint32_t relleno_cabecera[13];

  // Line 1: the lock (memoria_compartida.h).
  CerrojoCompartido cerrojo;

  // Registers and what the board latched from them.
  alignas(64) uint8_t datos;
  uint8_t control;
  uint8_t salidas;            // output latch
  uint8_t entradas;           // the inputs' own values, 1 = active
  uint8_t forzadas_mascara;   // inputs held ...
  uint8_t forzadas_valor;     // ... at these values
  uint8_t mascara_analogica;  // taken from data under control 5
  uint8_t convertido;         // the last conversion
  uint8_t analogica[4];       // the channels' own values
  int16_t estado_forzado[16];

  // Crane model.
  uint8_t modelo_activo;
  uint8_t reloj_manual;
  uint8_t relleno[2];
  int64_t reloj_manual_ns;
  int64_t ultimo_ns;  // time the model was last advanced to
  int64_t pos[3];

  // Trace ring: the access numbered k lives in traza[k % capacity]. A slot is filled
  // before `orden` counts it, its own `orden` last, and its effect on the registers comes
  // after: a holder that dies anywhere in between leaves a state the next taker mends.
  uint32_t orden;           // number of the newest access
  uint32_t orden_limpieza;  // accesses up to this one were cleared
  AccesoPuerto traza[TABLERO_TRAZA_CAPACIDAD];
};

static_assert(offsetof(EstadoTablero, cerrojo) == MEMORIA_DESPLAZAMIENTO_CERROJO, "the lock's place is fixed");
static_assert(offsetof(EstadoTablero, datos) == 2 * MEMORIA_DESPLAZAMIENTO_CERROJO, "registers on a line of their own");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the lock lives in shared memory");

// grua.cpp, with the lock held.
void grua_inicio(EstadoTablero* e);          // start position, clock reset
int64_t grua_ahora(const EstadoTablero* e);  // the model's clock
void grua_avanzar(EstadoTablero* e);         // integrates up to now; nothing when off
int64_t grua_posicion(const EstadoTablero* e, int eje);  // pos[eje] as read, clamped to 0..RECORRIDO_NS
uint8_t grua_limites(const EstadoTablero* e);  // inputs 1..6 from the axes
uint8_t grua_angulo(const EstadoTablero* e);   // analog channel 1: 0 left .. 255 right
