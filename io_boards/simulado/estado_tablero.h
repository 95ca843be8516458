// Inside the simulated board: the layout of the shared board file and the functions that
// work on it with its lock held. Not part of the board's API.
#pragma once

#include <atomic>
#include <cstdint>

#include "tablero.h"

constexpr uint32_t TABLERO_MAGIA = 0x42544F49;  // "IOTB"
constexpr uint32_t TABLERO_VERSION = 2;  // 2: accesses in time, runs, change log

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
inline uint32_t acceso_empaquetado(const AccesoCorto& a) {
  return a.puerto | (static_cast<uint32_t>(a.valor) << 16) | (static_cast<uint32_t>(a.escritura) << 24);
}
constexpr uint32_t HISTORIA_VACIA = 0xFFFFFFFFu;  // matches no access
constexpr uint32_t TABLERO_RACHAS = 8;
// One process's recent accesses and the run it may be in.
struct RachaProceso {
  uint32_t pid;                      // 0: free slot
  int64_t usado;                     // orden at its last access, to pick a slot to reuse
  uint32_t periodo;                  // 0: no run; else the length of the repeated sequence
  uint32_t fase;                     // accesses of the repetition under way, so far
  uint32_t patron[RACHA_MAX];        // orden of the run's records
  // Its last recorded accesses, newest first, packed (access_empaquetado) so that the
  // comparisons below run as plain integer arrays; and their orden.
  uint32_t historia[RACHA_MAX];
  uint32_t historia_orden[RACHA_MAX];
  // Per period p (index p-1): how many of its last recorded accesses in a row each equal
  // the one p before; p or more means its last 2p accesses are two equal halves.
  uint32_t coinciden[RACHA_MAX];
  AccesoCorto pendiente[RACHA_MAX];  // the repetition under way, not yet recorded
  int64_t pendiente_ns[RACHA_MAX];
  char proceso[16];
};

// One board. Everything after the header is read and written only with `cerrojo` held.
struct EstadoTablero {
  uint32_t magia;
  uint32_t version;
  uint32_t tamano;
  std::atomic<uint32_t> cerrojo;  // 0 free, else the pid of the holder

  // Registers and what the board latched from them.
  uint8_t datos;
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

  // Trace ring: the access numbered k lives in traza[k % capacity].
  uint32_t orden;           // number of the newest access
  uint32_t orden_limpieza;  // accesses up to this one were cleared
  AccesoPuerto traza[TABLERO_TRAZA_CAPACIDAD];

  // Run compression (traza.cpp): one slot per process that accessed the board lately.
  uint8_t rachas_apagadas;  // 0: on
  uint8_t relleno_rachas[7];
  RachaProceso rachas[TABLERO_RACHAS];

  // Change log: the change numbered k lives in cambios[k % capacity].
  uint32_t cambio_numero;    // number of the newest change
  uint32_t cambio_limpieza;  // changes up to this one were cleared
  int64_t desfase_manual;    // board clock when the manual clock was switched on
  CambioTablero cambio_ultimo;  // the board as last logged
  // Wake-up word of tablero_esperar_cambio: bumped on each change, waited on outside the
  // lock; `esperando` counts the sleepers, so a change costs no system call without one.
  std::atomic<uint32_t> cambio_aviso;
  std::atomic<uint32_t> esperando;
  CambioTablero cambios[TABLERO_CAMBIOS_CAPACIDAD];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the lock lives in shared memory");

// grua.cpp, with the lock held.
void grua_inicio(EstadoTablero* e);          // start position, clock reset
int64_t grua_ahora(const EstadoTablero* e);  // the model's clock
void grua_avanzar(EstadoTablero* e);         // integrates up to now; nothing when off
uint8_t grua_limites(const EstadoTablero* e);  // inputs 1..6 from the axes
uint8_t grua_angulo(const EstadoTablero* e);   // analog channel 1: 0 left .. 255 right

// Board side, with the lock held (tablero.cpp).
uint8_t entradas_vistas(const EstadoTablero* e);
uint8_t analogica_vista(const EstadoTablero* e, int canal);  // canal 0..3
uint8_t estado_visto(const EstadoTablero* e);

// The trace and the change log, with the lock held (traza.cpp).
// Records an access made now by this process, compressing runs. *reloj: the board clock
// now, or -1 when not read yet (it is read, and left there, when needed). True when the
// access was taken as (part of) a repetition of the process's run, not recorded alone.
bool traza_anotar(EstadoTablero* e, int32_t puerto, uint8_t valor, bool escritura, int64_t* reloj);
void traza_vaciar(EstadoTablero* e);
void traza_cerrar_rachas(EstadoTablero* e);  // every run ends, its repetition under way recorded  // the trace emptied, runs forgotten, numbering on
uint32_t traza_copiar(const EstadoTablero* e, AccesoPuerto* destino, uint32_t max, uint32_t desde);
// Logs the board as it is now at `ns` (on the log's clock; -1: now) when it differs from
// the last record; `registros`: a register change alone counts too.
void cambio_comprobar(EstadoTablero* e, int64_t ns, bool registros);
void cambio_base(EstadoTablero* e);  // the log emptied and started with the board as it is
int64_t cambio_reloj(const EstadoTablero* e);  // the log's clock now
uint32_t cambios_copiar(const EstadoTablero* e, CambioTablero* destino, uint32_t max, uint32_t desde);
// Model time to the log's clock.
inline int64_t cambio_ns_de_modelo(const EstadoTablero* e, int64_t t) {
  return e->reloj_manual ? t + e->desfase_manual : t;
}
// Benchmarks only: trace as before the board kept time (no time, process, runs or change
// log), to weigh what that costs. Process-wide.
extern bool traza_sencilla;

// grua.cpp: the time until the model's next step on its own clock (a limit reached, or a
// step of channel 1), -1 when nothing moves.
int64_t grua_proximo(const EstadoTablero* e);
// grua_avanzar to `ahora`, a time on the model's clock the caller already has.
void grua_avanzar_a(EstadoTablero* e, int64_t ahora);
