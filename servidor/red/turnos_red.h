// SPDX-License-Identifier: MIT
// Turns on the one board: one driver at a time, the others in a bounded queue in the order
// they came (the teacher's token goes first and ends the turn under way). Between two
// turns, and whenever a driver leaves or is cut off, `apagar` (set by turnos_configurar)
// switches every output off before anyone else drives. Safe from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// max_cola: clients that may wait; segundos: a turn's length, 0 for no limit; apagar: the
// board's output sequence, called with no lock of this file's held.
void turnos_configurar(int32_t max_cola, int32_t segundos, void (*apagar)());
void turnos_poner_segundos(int32_t segundos);

// Joins the queue (docente: at its head, ending a student's turn under way). `ficha` names
// the token: a student's token holds one place (waiting or driving), the class code
// (`codigo`, shared by the class) at most half the queue, so neither a program started
// twice nor the class code fills it. The teacher is always let in.
enum PedirTurno { TURNO_DADO = 0, TURNO_LLENO = 1, TURNO_REPETIDO = 2 };
PedirTurno turnos_pedir(int32_t id, const std::string& nombre, const std::string& ficha,
                        bool codigo, bool docente);
// How many wait now (for the refusal's words).
int32_t turnos_esperando();

// Waits up to `ms` for a change of the queue: -1 when id now drives, else how many are
// ahead of it; -2 when id is in no queue any more.
int32_t turnos_lugar(int32_t id, int32_t ms);

// For the driver: whether its turn was ended by the server (time up, the teacher); the
// reason (FLUJO_FIN_*) in *motivo. Also checks the time limit.
bool turnos_terminado(int32_t id, int32_t* motivo);

// id leaves: out of the queue, or, when it drives, its turn ends: outputs off, then the
// next one's turn begins.
void turnos_dejar(int32_t id);

// The teacher: ends the turn under way (FLUJO_FIN_DOCENTE), or stops everything
// (FLUJO_FIN_PARADA: the outputs off at once, the turn ended).
void turnos_terminar();
void turnos_parar();
// The server stops: as turnos_parar, the turn ended with FLUJO_FIN_SERVIDOR.
void turnos_cerrar();

struct EstadoTurnos {
  std::string conductor;    // "" when nobody drives
  int32_t segundos_quedan;  // of the turn under way, -1 when no limit
  int32_t segundos_turno;   // a turn's length now, 0: no limit
  std::vector<std::string> cola;
  uint32_t cambio;  // counts every change of the queue
};
EstadoTurnos turnos_estado();
