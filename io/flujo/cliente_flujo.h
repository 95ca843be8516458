// SPDX-License-Identifier: MIT
// The io library's board at the end of a byte stream (docs/protocolo_flujo.md): a board
// server reached through a Unix-domain socket (IO_BOARD=unix:PATH), an inherited
// descriptor (fd:N), a Windows named pipe (pipe:NAME), or the USB bridge on a serial line
// (a tty such as /dev/ttyACM0, optionally /dev/ttyACM0,baud=N; COMn on Windows).
//
// The session opens at the first access: the client reads, sending nothing, until the
// server has announced itself (2 s; 3 s on a serial line, whose chip may reset on open),
// then sends HOLA and waits for ACEPTADO (1 s). A write is one ESCRIBIR, sent without
// waiting; a read is one LEER and its VALOR (1 s); the hold pair is RETENER/SOLTAR,
// nesting counted here; a batch (flujo_lote) is one LOTE per up to the server's limit of
// operations, held whole.
//
// Errors: a peer that does not announce itself as a board server (nothing, something
// else, a wrong magic, a newer major version) is never written to; it, and a server that
// later stops answering, closes or refuses, is reported once on standard error, and from
// then on the board is not there: writes do nothing, status reads 0x78, the other
// registers 0xFF, instalado() is 0. No call waits more than its time-out; a closed stream
// never raises SIGPIPE.
//
// The fail-safe: a bridge or network server that offers it is asked to switch the outputs
// off after 2 s without a message from us; a small thread then PINGs when nothing has
// been sent for a third of that. The same thread, in every session, reads what the peer
// says while only writes are in flight (an ERROR for a garbled write is acted on at once,
// not at the program's next read). Safe to call from several threads at once, across fork
// (a child does not use its parent's session) and across unloading.
#pragma once

#include <cstdint>

#include "backend.h"

// Picks destino (copied) when it names a stream; false (nothing picked) when it does not,
// and the caller picks another board (a parallel port). A session already open is ended
// with ADIOS first. Touches the peer not at all: the first access opens the session.
bool flujo_elegir(const char* destino);
enum : int32_t { FLUJO_RUTA_MAXIMA = 256 };

void flujo_escribir(int32_t puerto, uint8_t valor);
uint8_t flujo_leer(int32_t puerto);
int32_t flujo_instalado();
void flujo_retener();
void flujo_soltar();
// n operations as the protocol encodes them (op byte, value byte: write 0x00+reg, read
// 0x10+reg, pause 0x20), registers 0 to 2. Writes the values read to leidos, in order;
// returns how many, or -1 when an operation is malformed (then nothing is done).
int32_t flujo_lote(const uint8_t* operaciones, int32_t n, uint8_t* leidos);

// Sends ADIOS 0, stops the keep-alive and closes; writes nothing when no session is open.
// Runs by itself when the io library is unloaded or the process ends normally.
void flujo_cerrar();

const char* flujo_destino();
// Whether the picked destination names a device (the USB bridge), not a stream's scheme.
bool flujo_es_dispositivo();
const BackendIO* backend_flujo();

// For tests: every message line given since flujo_elegir ("" none), and the fail-safe time
// the HOLA asked for (100 ms units).
const char* flujo_mensajes();
int32_t flujo_seguridad_pedida();

// What an absent board reads.
enum : uint8_t { FLUJO_ESTADO_AUSENTE = 0x78, FLUJO_LECTURA_AUSENTE = 0xFF };
