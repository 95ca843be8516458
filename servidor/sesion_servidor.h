// SPDX-License-Identifier: MIT
// The board server's side of the board-stream protocol (docs/protocolo_flujo.md), one
// connection at a time, as a state machine that does no I/O of its own ("sans-I/O"):
// bytes in -> board accesses through a BackendIO -> bytes out. The transport (a Unix
// socket, an inherited descriptor, a named pipe, a serial line, TLS...) reads and writes;
// the session never calls a socket, a file or a clock, so any transport can wrap it.
//
// Use, per connection:
//   TableroServido t;                    // once per served board, shared by its sessions
//   servidor_tablero_iniciar(&t, io, FLUJO_CLASE_SIMULADO);
//   SesionServidor s;
//   sesion_iniciar(&s, &t, ahora);       // queues the ANUNCIO
//   loop:
//     send what sesion_salida() gives, then sesion_enviado(n) with what was sent;
//     bytes read -> k = sesion_recibir(&s, buf, n, ahora); keep buf[k..n) for later
//       (k < n: the session waits, for the board another session holds, for the end of a
//       batch's pause, or for room in its output: do not read more from that peer until
//       sesion_recibir takes the rest);
//     whenever time passes (at the latest at sesion_plazo()): sesion_tiempo(&s, ahora);
//     after anything another session of the same board did: sesion_recibir(&s, rest, n,
//       ahora) again for a waiting session (its turn may have come);
//     sesion_terminada(): send what is left of the output, then close;
//   on the stream's end or failure: sesion_cerrar(&s, ahora) (lets go of its hold, the
//     fail-safe); then wait until sesion_liberable() (the fail-safe may wait for another
//     session's hold to end), calling sesion_tiempo/sesion_recibir(n = 0) as above.
// ahora: nanoseconds of any monotonic clock the caller keeps (the same for all sessions
// of one board). Everything is in fixed arrays: nothing is allocated.
//
// All sessions of one board run on one thread (the board's hold belongs to a thread):
// a transport with threads keeps each board's sessions on one of them.
//
// Rules it keeps (see the protocol page):
// - A frame that is not whole and valid is never acted on: it is answered with ERROR
//   and skipped; hunting resumes from the byte after its SYNC (also after a frame cut by
//   silence, frame time-out below). More than FLUJO_MAX_MALAS bad frames in a row, or
//   FLUJO_MAX_BASURA bytes of garbage with no good frame, and the session sends ADIOS 3.
// - Before an accepted HOLA, board messages get ERROR 5 and nothing is done. A HOLA of
//   another major version gets ERROR 4 then ADIOS 2; one over the board's session limit,
//   ADIOS 1. No HOLA within plazo_hola_ns: ADIOS 4.
// - RETENER keeps the board for this session until SOLTAR, the session's end, or (when
//   plazo_retencion_ns is set) that long. A LOTE is carried out whole as one held
//   sequence; its pauses do not block the thread: the session waits in sesion_tiempo,
//   keeping the board.
// - Sessions that find the board taken queue for it in order (TableroServido::cola): a
//   free board goes to the first in the queue, so a client that keeps batches coming, or
//   takes the hold again as soon as it loses it to the limit, gets its next turn only
//   after every session that was already waiting: one held sequence each, in turn.
// - The fail-safe (when the board offers it and the HOLA asked for it): the outputs are
//   switched off through the board's output sequence (control 7, then data 0) when the
//   client has sent no good frame for the time it asked, and when the session ends. Never in
//   the middle of another session's held sequence: then it waits for that one's end. A
//   session whose message waits for the board is alive: its clock runs from the wait's end.
#pragma once

#include <cstdint>

#include "backend.h"
#include "protocolo_flujo.h"

enum { TABLERO_COLA = 64 };  // sessions waiting for the board at once (more than any server keeps)

// The board one server serves, shared by all its sessions.
struct TableroServido {
  const BackendIO* io;
  uint8_t clase;               // FLUJO_CLASE_* (ANUNCIO byte 6)
  uint8_t banderas;            // FLUJO_ANUNCIO_* (byte 10): set by servidor_tablero_iniciar
  uint8_t revision;            // the server's own revision (byte 11)
  uint8_t max_operaciones;     // most operations in one LOTE (byte 7), <= FLUJO_MAX_OPERACIONES
  int32_t max_sesiones;        // accepted sessions at once; one more gets ADIOS 1
  int32_t sesiones;            // accepted sessions now
  int64_t plazo_trama_ns;      // a frame cut in its middle: 1 s (socket), 100 ms (serial)
  int64_t plazo_hola_ns;       // no HOLA by then: ADIOS 4 (0: wait for ever)
  int64_t plazo_retencion_ns;  // a hold let go after this long (0: only by SOLTAR or the end; 2 s)
  int64_t repetir_anuncio_ns;  // ANUNCIO again this often until HOLA (serial links; 0: once)
  const void* retenido_por;    // the session holding the board, null when none
  const void* cola[TABLERO_COLA];  // sessions waiting for the board, first come first
  int32_t n_cola;
};

// A board of `clase` over `io`, for up to 8 sessions, offering the fail-safe, with the
// socket time-outs (1 s frames, 1 s for a HOLA) and a hold limit of 2 s. Change the fields
// after this call for another transport; keep banderas in step with max_sesiones
// (servidor_tablero_limite does).
void servidor_tablero_iniciar(TableroServido* t, const BackendIO* io, uint8_t clase);
void servidor_tablero_limite(TableroServido* t, int32_t max_sesiones);
// A connection the server has no place for, answered at once rather than left unheard:
// the announcement and ADIOS 1 (busy) into out (2 * FLUJO_MAX_TRAMA bytes); their length.
int32_t servidor_ocupado(const TableroServido* t, uint8_t* out);
// Offers the fail-safe (the default) or not.
void servidor_tablero_seguridad(TableroServido* t, bool ofrecer);

// Why a session ended (sesion_fin).
enum FinSesion : uint8_t {
  FIN_NINGUNO = 0,  // still running
  FIN_ADIOS = 1,    // the client said ADIOS
  FIN_CERRADO = 2,  // the stream closed or failed (sesion_cerrar) without ADIOS
  FIN_VERSION = 3,  // HOLA of a major version not spoken: ADIOS 2 sent
  FIN_OCUPADO = 4,  // no room for one more session: ADIOS 1 sent
  FIN_ERRORES = 5,  // too many bad frames or too much garbage: ADIOS 3 sent
  FIN_SILENCIO = 6  // no HOLA in time: ADIOS 4 sent
};

// What one session has seen, for the server's messages and the tests.
struct CuentasSesion {
  uint32_t buenas;      // valid frames taken
  uint32_t malas;       // frames answered with ERROR
  uint32_t escrituras;  // register writes made (ESCRIBIR and in batches)
  uint32_t lecturas;    // register reads made
  uint32_t seguridad;   // times the fail-safe switched the outputs off
};

enum { SESION_SALIDA = 1024 };  // bytes of output a session queues; it stops reading when full

struct SesionServidor {
  TableroServido* tablero;
  FlujoReceptor rx;
  uint8_t resto[FLUJO_MAX_TRAMA];  // bytes held past a bad frame's SYNC, fed again first
  uint8_t n_resto;
  uint8_t fase;  // internal: announced, accepted, ending, closed
  uint8_t fin;   // FinSesion
  bool retiene;  // holds the board (RETENER)
  // A valid frame waiting for the board, or a batch waiting in a pause.
  bool pendiente;
  uint8_t p_tipo, p_len, p_indice, p_lecturas;
  bool p_empezado;          // a batch under way (it holds the board)
  bool p_retencion_propia;  // the batch took the hold itself (no RETENER around it)
  uint8_t p_datos[FLUJO_MAX_DATOS];
  uint8_t p_leidos[FLUJO_MAX_LECTURAS];  // this batch's reads, its earlier frames' first
  // A batch that goes on in the next frame (LOTE_SIGUE) is open: it keeps the board, and
  // its reads wait for the LOTE that ends it.
  bool lote_abierto;
  uint8_t n_guardadas;  // reads kept from its earlier frames
  bool p_esperando;     // the pending message waits for the board (in the board's queue)
  int64_t p_hasta_ns;   // end of the pause under way (batch)
  // Fail-safe.
  int64_t seguridad_ns;      // asked for (0: none)
  bool seguridad_hecha;      // switched off since the last byte
  bool seguridad_pendiente;  // to do as soon as the board is free
  int32_t malas_seguidas;
  int32_t basura_seguida;  // bytes dropped while hunting since the last good frame
  int64_t inicio_ns, ultimo_byte_ns, retenido_desde_ns, anunciado_ns;
  int64_t ultima_vida_ns;     // the last good frame: only these are the client's life
  int64_t retenido_dicho_ns;  // the last RETENIDO while waiting for the board (0: not waiting)
  uint8_t mayor, menor;       // the version the session speaks, after HOLA
  CuentasSesion cuentas;
  uint8_t salida[SESION_SALIDA];
  int32_t n_salida;
};

void sesion_iniciar(SesionServidor* s, TableroServido* t, int64_t ahora);
// Takes bytes from the stream; returns how many it took (see above for fewer than n).
int32_t sesion_recibir(SesionServidor* s, const uint8_t* datos, int32_t n, int64_t ahora);
// The same for a transport's input buffer: what the session took is removed from the
// front of entrada and *n lowered; the rest stays for the next call. Returns what it took.
int32_t sesion_dar(SesionServidor* s, uint8_t* entrada, int32_t* n, int64_t ahora);
// Time-outs: a frame cut by silence, the fail-safe, the end of a pause, the hold limit,
// the HOLA wait, repeated announcements.
void sesion_tiempo(SesionServidor* s, int64_t ahora);
// The next time sesion_tiempo has something to do, INT64_MAX when none.
int64_t sesion_plazo(const SesionServidor* s);
// The bytes to send, and how many of them went.
const uint8_t* sesion_salida(const SesionServidor* s, int32_t* n);
void sesion_enviado(SesionServidor* s, int32_t n);
// The session has ended on its own (ADIOS sent or received): send what is left, then close.
bool sesion_terminada(const SesionServidor* s);
// The stream closed or failed: the session ends (fail-safe, hold let go) as far as it can.
void sesion_cerrar(SesionServidor* s, int64_t ahora);
// Closed and nothing left to do: its slot may be reused.
bool sesion_liberable(const SesionServidor* s);
// Announced and not greeted yet (no HOLA taken): a place a server bounds apart from sessions.
bool sesion_sin_hola(const SesionServidor* s);
// Waits for another session's hold (a transport may say so).
bool sesion_espera_tablero(const SesionServidor* s);
FinSesion sesion_fin(const SesionServidor* s);
