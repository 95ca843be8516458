// SPDX-License-Identifier: MIT
// `tablero servir --red`: the board on the network. TLS over TCP (certificado_red.h), a
// token checked before anything of the board is shown or driven (fichas_red.h), one
// driver at a time through a queue (turnos_red.h); each driver's stream is carried out by
// the transport-agnostic session core (servidor/sesion_servidor.h), one thread per
// connection, the board's accesses under one lock. Bounded everywhere: connections that
// have not shown a token yet (in all and per peer address, 2 s each at most) apart from
// those that have (students and the teacher apart again), so strangers never take a
// student's place; the queue; the bytes held per client; the time a peer may take to say
// anything.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "backend.h"

// A turn's length unless the teacher says otherwise (--turn, or the view): every turn ends.
constexpr int32_t RED_TURNO_POR_OMISION = 300;
// A driver that says nothing for this long loses its turn; one that asked for the
// fail-safe, after three times its time (2 s at least), which a live io client's PINGs
// never let pass.
constexpr int64_t RED_SILENCIO_NS = 10000000000LL;

struct OpcionesRed {
  std::string direccion = "127.0.0.1";       // loopback unless an address is given
  int32_t puerto = 0;                        // 0: the system picks one (said on the ready line)
  int32_t max_pendientes = 128;              // connections without a token yet, in all
  int32_t max_pendientes_por_direccion = 8;  // of them from one peer address
  int32_t plazo_ficha_ms = 2000;             // from accept to the token: TLS and FICHA
  int32_t max_cola = 32;                     // clients waiting for a turn (students' connections
                                             // with a token: the queue's and 16 more)
  int32_t segundos_turno = RED_TURNO_POR_OMISION;  // a turn's length, 0: no limit
  std::string certificado, clave;                  // PEM files (certificado_red.h)
  const BackendIO* io = nullptr;                   // the board served
};

// Opens the listening socket; false with a reason. The port it got in *puerto.
bool red_escuchar(const OpcionesRed& o, int32_t* puerto, std::string* error);

// Serves until *parar turns true (checked at least every 200 ms); then stops every
// turn with the outputs off. red_escuchar first.
int red_servir(const OpcionesRed& o, const std::atomic<bool>* parar);

// The board's output sequence (control 7, then data 0), under the server's board lock.
void red_apagar();

// The teacher's order (FLUJO_ORDEN_PARAR stops everything, FLUJO_ORDEN_TERMINAR ends the
// turn under way), from the stream or the view, done and logged.
void red_ordenar(uint8_t orden, bool desde_vista);

// The server's board lock, for others that touch the served board (the view does not:
// it only reads the board's file).
void red_bloquear_tablero();
void red_desbloquear_tablero();
