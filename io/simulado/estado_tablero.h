// SPDX-License-Identifier: MIT
// Inside the simulated board: the layout of the shared board file and the functions that
// work on it with its lock held. Not part of the board's API.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "memoria_compartida.h"
#include "tablero.h"

constexpr uint32_t TABLERO_MAGIA = 0x42544F49;  // "IOTB"
// 3: a header line, then a robust mutex on a line of its own (1 had a pid as its lock);
// accesses in time, runs, change log. 4: the newest clock read under the lock. 5: the
// header proves itself (layout word and checksum): a file that only starts like ours is
// not taken for a board.
constexpr uint32_t TABLERO_VERSION = 5;

enum { EJE_GIRO = 0, EJE_CUERDA = 1, EJE_RAIL = 2 };
// An axis position is the time of travel from its 0 end, 0..RECORRIDO_NS: whole
// nanoseconds keep the model exact whichever way its time is cut up.
constexpr int64_t RECORRIDO_NS = static_cast<int64_t>(TABLERO_MS_RECORRIDO) * 1000000;

// An access without its time: what run compression compares.
struct AccesoCorto {
  uint16_t puerto;
  uint8_t valor;
  uint8_t escritura;
};
constexpr uint32_t RACHA_MAX = TABLERO_RACHA_MAXIMA;
static_assert((RACHA_MAX & (RACHA_MAX - 1)) == 0,
              "a ring position is taken modulo RACHA_MAX with a mask");
inline uint32_t acceso_empaquetado(const AccesoCorto& a) {
  return a.puerto | (static_cast<uint32_t>(a.valor) << 16) |
         (static_cast<uint32_t>(a.escritura) << 24);
}
constexpr uint32_t HISTORIA_VACIA = 0xFFFFFFFFu;  // matches no access
constexpr uint32_t TABLERO_RACHAS = 8;
// One process's recent accesses and the run it may be in.
struct RachaProceso {
  uint32_t pid;                // 0: free slot
  int64_t usado;               // orden at its last access, to pick a slot to reuse
  uint32_t periodo;            // 0: no run; else the length of the repeated sequence
  uint32_t fase;               // accesses of the repetition under way, so far
  uint32_t veces;              // whole repetitions counted on the run's records
  uint32_t patron[RACHA_MAX];  // orden of the run's records
  // Its last recorded accesses, packed (acceso_empaquetado) so that the comparisons run
  // as plain integer arrays, and their orden: a ring written twice over, so that the
  // RACHA_MAX of them from `cabeza` (taken modulo RACHA_MAX) are the newest first, in a
  // row, without moving the others along at each access.
  uint32_t cabeza;
  uint32_t historia[2 * RACHA_MAX];
  uint32_t historia_orden[2 * RACHA_MAX];
  // Per period p (index p-1): how many of its last recorded accesses in a row each equal
  // the one p before; p or more means its last 2p accesses are two equal halves.
  uint32_t coinciden[RACHA_MAX];
  AccesoCorto pendiente[RACHA_MAX];  // the repetition under way, not yet recorded
  int64_t pendiente_ns[RACHA_MAX];
  char proceso[16];
};

// One board. The header is written once, before the file gets its name; everything after
// the lock is read and written only with the lock held. Values read from the file are
// checked before use: a field set by hand to anything gives a clamped value, never
// undefined behaviour.
struct EstadoTablero {
  // Line 0: the header. Any version of ours starts with these three words; from version
  // 5 on, `disposicion` (the layout, cabecera_disposicion) and `suma` (cabecera_suma of
  // the 60 bytes before it) make the whole line a proof that the file is a board of ours.
  uint32_t magia;
  uint32_t version;
  uint32_t tamano;
  uint32_t disposicion;
  uint32_t relleno_cabecera[11];
  uint32_t suma;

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
  // The newest board clock read under the lock (reloj_tablero): each process's clock may
  // stray from the others' by a little, and the board's times must never go back.
  int64_t reloj_visto;

  // Trace ring: the access numbered k lives in traza[k % capacity]. A slot is emptied,
  // filled, given its own `orden` last, and only then counted by `orden`; its effect on
  // the registers comes after: a holder that dies anywhere in between leaves a state the
  // next taker mends (tablero.cpp, reparar).
  uint32_t orden;           // number of the newest access
  uint32_t orden_limpieza;  // accesses up to this one were cleared
  AccesoPuerto traza[TABLERO_TRAZA_CAPACIDAD];

  // The write under way, for that repair: `curso` (0 none, else CURSO_* | port << 8 |
  // byte) is set before the trace counts the write and cleared once its effect is in
  // the registers; `curso_n` says where the trace counts it (a record's orden, or run
  // slot << 8 | phase for a repetition under way).
  uint32_t curso;
  uint32_t curso_n;

  // Run compression (traza.cpp): one slot per process that accessed the board lately.
  // A repetition's access is stored before `fase` counts it; a whole repetition is
  // counted on its records from `veces`, so counting it again gives the same records.
  uint8_t rachas_apagadas;  // 0: on
  uint8_t relleno_rachas[7];
  RachaProceso rachas[TABLERO_RACHAS];

  // Change log: the change numbered k lives in cambios[k % capacity].
  uint32_t cambio_numero;       // number of the newest change
  uint32_t cambio_limpieza;     // changes up to this one were cleared
  int64_t desfase_manual;       // board clock when the manual clock was switched on
  CambioTablero cambio_ultimo;  // the board as last logged
  // Wake-up word of tablero_esperar_cambio: bumped on each change, waited on outside the
  // lock; `esperando` counts the sleepers, so a change costs no system call without one.
  // A line of its own, away from the lock's: sleepers touch it without the lock.
  alignas(64) std::atomic<uint32_t> cambio_aviso;
  std::atomic<uint32_t> esperando;
  uint32_t relleno_aviso[14];
  // A change slot is emptied, filled and numbered before `cambio_numero` counts it.
  CambioTablero cambios[TABLERO_CAMBIOS_CAPACIDAD];
};

// What `curso` holds.
constexpr uint32_t CURSO_REGISTRO = 1u << 31;  // counted as the trace record curso_n
constexpr uint32_t CURSO_RACHA = 1u << 30;     // counted as a run's repetition under way
constexpr uint32_t curso_de(int32_t puerto, uint8_t valor, uint32_t tipo) {
  return tipo | (static_cast<uint32_t>(puerto & 0xFFFF) << 8) | valor;
}

static_assert(offsetof(EstadoTablero, cerrojo) == MEMORIA_DESPLAZAMIENTO_CERROJO,
              "the lock's place is fixed");
static_assert(offsetof(EstadoTablero, suma) == 60, "the checksum closes the header line");

// The layout a board's header names: the places and sizes of its tables, so that a
// build with other tables makes its own board instead of reading this one.
constexpr uint32_t cabecera_disposicion() {
  return static_cast<uint32_t>(offsetof(EstadoTablero, cambios)) ^
         (static_cast<uint32_t>(sizeof(AccesoPuerto)) << 24) ^
         (static_cast<uint32_t>(sizeof(CambioTablero)) << 16);
}
// FNV-1a over the header's first 60 bytes: what a file made by hand or by another
// program matches only by design, never by chance.
inline uint32_t cabecera_suma(const void* cabecera) {
  const unsigned char* b = static_cast<const unsigned char*>(cabecera);
  uint32_t h = 2166136261u;
  for (int i = 0; i < 60; ++i) h = (h ^ b[i]) * 16777619u;
  return h;
}
// What an existing file's first `leidos` bytes and size say (CABECERA_*,
// memoria_compartida.h) to a board of `tam` bytes (tablero.cpp). Ours only when the
// whole header proves it: this version's header with its checksum, or the header of an
// older version of ours with that version's own size and padding.
int tablero_examinar(const void* cabecera, size_t leidos, uint64_t tam_archivo, size_t tam);
static_assert(offsetof(EstadoTablero, datos) == 2 * MEMORIA_DESPLAZAMIENTO_CERROJO,
              "registers on a line of their own");
static_assert(offsetof(EstadoTablero, cambio_aviso) % 64 == 0 &&
                  offsetof(EstadoTablero, cambio_aviso) / 64 != MEMORIA_DESPLAZAMIENTO_CERROJO / 64,
              "the wake-up word is not on the lock's line");
static_assert(offsetof(EstadoTablero, cambios) - offsetof(EstadoTablero, cambio_aviso) >= 64,
              "the wake-up word's line holds nothing else the holder writes");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the lock lives in shared memory");

// The board clock, read with the lock held: never behind a time already read under it,
// by whichever process, so the trace, the change log and the crane's clock only go on.
inline int64_t reloj_tablero(EstadoTablero* e) {
  int64_t t = memoria_reloj_ns();
  if (t < e->reloj_visto) return e->reloj_visto;
  e->reloj_visto = t;
  return t;
}

// grua.cpp, with the lock held.
void grua_inicio(EstadoTablero* e);    // start position, clock reset
int64_t grua_ahora(EstadoTablero* e);  // the model's clock
void grua_avanzar(EstadoTablero* e);   // integrates up to now; nothing when off
// The board as seen (the crane's limits and angle, inputs, channels, status): vista_tablero.h.

// The trace and the change log, with the lock held (traza.cpp).
// Records an access made now by this process, compressing runs. *reloj: the board clock
// now, or -1 when not read yet (it is read, and left there, when needed). True when the
// access was taken as (part of) a repetition of the process's run, not recorded alone.
// A write is said in `curso` as it is counted; traza_fin_escritura clears it once the
// write's effect is in the registers.
bool traza_anotar(EstadoTablero* e, int32_t puerto, uint8_t valor, bool escritura, int64_t* reloj);
void traza_fin_escritura(EstadoTablero* e);
void traza_vaciar(EstadoTablero* e);         // the trace emptied, runs forgotten, numbering on
void traza_cerrar_rachas(EstadoTablero* e);  // every run ends, its repetition under way recorded
// A process that ended in the middle of a repetition (killed, Ctrl+C) between two of its
// accesses left that repetition's accesses unrecorded: they are recorded now and its slot
// is freed. True when there was one.
bool traza_cerrar_rachas_muertas(EstadoTablero* e);
// Brings the trace's run slots and the change log back into range (a file set by hand,
// a holder that died): never an index out of its table afterwards.
void traza_validar(EstadoTablero* e);
// After a holder died: its repetition counted half is counted whole, every run is
// ended (its accesses under way recorded), the change log's newest record is whole and
// its copy and wake-up word agree with it. The caller then logs the board as it is.
void traza_reparar(EstadoTablero* e);
uint32_t traza_copiar(const EstadoTablero* e, AccesoPuerto* destino, uint32_t max, uint32_t desde);
// Logs the board as it is now at `ns` (on the log's clock; -1: now) when it differs from
// the last record; `registros`: a register change alone counts too.
void cambio_comprobar(EstadoTablero* e, int64_t ns, bool registros);
// The log emptied and started with the board as it is, at `ns` on the log's clock (-1:
// now).
void cambio_base(EstadoTablero* e, int64_t ns = -1);
int64_t cambio_reloj(EstadoTablero* e);  // the log's clock now
uint32_t cambios_copiar(const EstadoTablero* e, CambioTablero* destino, uint32_t max,
                        uint32_t desde);
// Model time to the log's clock.
inline int64_t cambio_ns_de_modelo(const EstadoTablero* e, int64_t t) {
  int64_t r;
  if (!e->reloj_manual) return t;
  return __builtin_add_overflow(t, e->desfase_manual, &r) ? INT64_MAX : r;
}
// Benchmarks only: trace as before the board kept time (no time, process, runs or change
// log), to weigh what that costs. Process-wide.
extern bool traza_sencilla;

// grua.cpp: the time until the model's next step on its own clock (a limit reached, or a
// step of channel 1), -1 when nothing moves.
int64_t grua_proximo(const EstadoTablero* e);
// grua_avanzar to `ahora`, a time on the model's clock the caller already has.
void grua_avanzar_a(EstadoTablero* e, int64_t ahora);
