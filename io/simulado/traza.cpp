// SPDX-License-Identifier: MIT
// The simulated board's record in time, with the board's lock held: the trace ring with
// its per-process run compression, and the change log with its wake-up word.
#include <atomic>
#include <cstring>

#include "estado_tablero.h"
#include "memoria_compartida.h"
#include "sistema_traza.h"
#include "vista_tablero.h"

bool traza_sencilla = false;

namespace {


bool igual_registro(const AccesoPuerto& r, const AccesoCorto& a) {
  return r.puerto == a.puerto && r.valor == a.valor && r.escritura == a.escritura;
}

// Keeps the compiler from moving the stores around it: a holder killed between two of
// them leaves them done in program order, which the repair relies on.
inline void orden_de_escritura() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// The number the next record gets; counted by publicar.
uint32_t siguiente_orden(EstadoTablero* e) {
  uint32_t n = e->orden + 1;
  if (n == 0) {  // after 2^32 accesses the numbering starts again on an empty ring
    memset(e->traza, 0, sizeof e->traza);
    memset(e->rachas, 0, sizeof e->rachas);
    e->orden_limpieza = 0;
    orden_de_escritura();
    e->orden = 0;
    n = 1;
  }
  // Emptied first, so a slot half filled by a holder that died never shows.
  e->traza[n % TABLERO_TRAZA_CAPACIDAD].orden = 0;
  orden_de_escritura();
  // The ring is larger than a core's cache: the next access's slot is fetched meanwhile.
  __builtin_prefetch(&e->traza[(n + 1) % TABLERO_TRAZA_CAPACIDAD], 1);
  return n;
}

// The slot filled: its number last, then counted. `curso`: the write under way (0 for a
// read or an access already applied), said before it is counted.
void publicar(EstadoTablero* e, AccesoPuerto& s, uint32_t n, uint32_t curso) {
  if (curso) {
    e->curso_n = n;
    orden_de_escritura();
    e->curso = curso;
  }
  orden_de_escritura();
  s.orden = n;
  orden_de_escritura();
  e->orden = n;
  orden_de_escritura();
}

// Appends one access of r's process as a record of its own. `detectar`: a run found by
// this access starts now (never while a repetition is being written out, since a run's
// records must be the process's last ones).
void anexar(EstadoTablero* e, RachaProceso* r, const AccesoCorto& a, int64_t ns, bool detectar,
            uint32_t curso) {
  uint32_t pid = r->pid;
  char proceso[16];
  memcpy(proceso, r->proceso, sizeof proceso);
  proceso[15] = '\0';
  uint32_t n = siguiente_orden(e);
  AccesoPuerto& s = e->traza[n % TABLERO_TRAZA_CAPACIDAD];
  s.puerto = a.puerto;
  s.valor = a.valor;
  s.escritura = a.escritura;
  s.pid = pid;
  s.repeticiones = 0;
  s.ns = ns;
  s.ns_ultimo = ns;
  memcpy(s.proceso, proceso, sizeof s.proceso);
  publicar(e, s, n, curso);
  if (r->pid == 0) return;  // the slots were just forgotten with the ring

  // Each period's count of accesses equal to the one p before, then the new one in front.
  // Plain loops over fixed sizes: every access that is not a repetition comes here, and
  // so they compile to a few vector instructions.
  const uint32_t x = acceso_empaquetado(a);
  const uint32_t* h = r->historia + (r->cabeza & (RACHA_MAX - 1));
  uint32_t coinciden[RACHA_MAX];
  for (uint32_t i = 0; i < RACHA_MAX; ++i)
    coinciden[i] = (r->coinciden[i] + 1) & (0u - (h[i] == x));
  memcpy(r->coinciden, coinciden, sizeof coinciden);
  uint32_t alguno = 0;  // some period p repeated whole: coinciden[p - 1] >= p
  for (uint32_t i = 0; i < RACHA_MAX; ++i) alguno |= coinciden[i] > i ? 1u : 0u;
  const uint32_t c = (r->cabeza - 1) & (RACHA_MAX - 1);
  r->historia[c] = r->historia[c + RACHA_MAX] = x;
  r->historia_orden[c] = r->historia_orden[c + RACHA_MAX] = n;
  r->cabeza = c;
  h = r->historia + c;
  const uint32_t* h_orden = r->historia_orden + c;
  if (!detectar || !alguno) return;
  for (uint32_t p = 1; p <= RACHA_MAX; ++p) {
    if (coinciden[p - 1] < p) continue;
    // Only polling is folded: a sequence of writes alone is something done each time.
    bool lee = false;
    for (uint32_t i = 0; i < p; ++i) lee = lee || (h[i] >> 24) == 0;
    if (!lee) continue;
    r->periodo = p;
    r->fase = 0;
    r->veces = 0;  // its records are new ones (see contar)
    for (uint32_t i = 0; i < p; ++i) r->patron[i] = h_orden[p - 1 - i];
    memset(r->coinciden, 0, sizeof r->coinciden);
    return;
  }
}

// The run ends: the repetition under way is written out as records of their own.
void terminar(EstadoTablero* e, RachaProceso* r) {
  uint32_t f = r->fase;
  r->periodo = 0;
  r->fase = 0;
  for (uint32_t i = 0; i < f && i < RACHA_MAX; ++i)
    anexar(e, r, r->pendiente[i], r->pendiente_ns[i], false, 0);
}

// One more whole repetition of r's run, counted on its records. Written from `veces`,
// not by adding one to each record, so a count cut short is made whole by counting again.
// A run's records are always ones appended after the last run was found (the counts in
// `coinciden` start again then), so each of them was counted `veces` times.
void contar(EstadoTablero* e, RachaProceso* r) {
  uint32_t veces = r->veces == UINT32_MAX ? UINT32_MAX : r->veces + 1;
  for (uint32_t i = 0; i < r->periodo; ++i) {
    AccesoPuerto& m = e->traza[r->patron[i] % TABLERO_TRAZA_CAPACIDAD];
    if (m.orden != r->patron[i]) continue;
    m.repeticiones = veces;
    m.ns_ultimo = r->pendiente_ns[i];
  }
  orden_de_escritura();
  r->veces = veces;
  orden_de_escritura();
  r->fase = 0;
}

RachaProceso* racha_buscar(EstadoTablero* e, uint32_t pid, int64_t ns) {
  RachaProceso* libre = nullptr;
  RachaProceso* viejo = &e->rachas[0];
  for (RachaProceso& r : e->rachas) {
    if (r.pid == pid) return &r;
    if (!r.pid && !libre) libre = &r;
    if (r.usado < viejo->usado) viejo = &r;
  }
  RachaProceso* r = libre ? libre : viejo;
  if (r->pid) terminar(e, r);
  memset(r, 0, sizeof *r);
  r->pid = pid;
  r->usado = ns;
  for (uint32_t& h : r->historia) h = HISTORIA_VACIA;
  sistema_nombre_proceso(r->proceso);
  return r;
}

// The slot this process had at its last access: found again without a search while it
// is still its own. Only used with the board's lock held.
std::atomic<uint32_t> racha_propia{0};

RachaProceso* racha_de(EstadoTablero* e, uint32_t pid, int64_t ns) {
  uint32_t i = racha_propia.load(std::memory_order_relaxed);
  if (i < TABLERO_RACHAS && e->rachas[i].pid == pid) return &e->rachas[i];
  RachaProceso* r = racha_buscar(e, pid, ns);
  racha_propia.store(static_cast<uint32_t>(r - e->rachas), std::memory_order_relaxed);
  return r;
}

void anexar_sencillo(EstadoTablero* e, const AccesoCorto& a, uint32_t curso) {
  uint32_t n = siguiente_orden(e);
  AccesoPuerto& s = e->traza[n % TABLERO_TRAZA_CAPACIDAD];
  s.puerto = a.puerto;
  s.valor = a.valor;
  s.escritura = a.escritura;
  publicar(e, s, n, curso);
}

void avisar(EstadoTablero* e) {
  e->cambio_aviso.store(e->cambio_numero, std::memory_order_release);
  if (e->esperando.load(std::memory_order_acquire) != 0) sistema_despertar(&e->cambio_aviso);
}

void anotar_cambio(EstadoTablero* e, int64_t ns, uint8_t salidas, uint8_t entradas,
                   const uint8_t analogica[4]) {
  uint32_t n = e->cambio_numero + 1;
  if (n == 0) {
    memset(e->cambios, 0, sizeof e->cambios);
    e->cambio_limpieza = 0;
    orden_de_escritura();
    e->cambio_numero = 0;
    n = 1;
  }
  // Filled field by field where it goes, in the slot and in the copy: made elsewhere and
  // copied whole, the copy would wait on the separate stores of its bytes.
  const uint32_t pid = memoria_pid();
  const uint8_t estado = estado_con(e, entradas);
  float ejes[3];
  for (int i = 0; i < 3; ++i) ejes[i] = grua_fraccion(e, i);
  auto llenar = [&](CambioTablero& c) {
    c.pid = pid;
    c.ns = ns;
    c.salidas = salidas;
    c.entradas = entradas;
    c.datos = e->datos;
    c.control = e->control;
    c.estado = estado;
    memcpy(c.analogica, analogica, sizeof c.analogica);
    c.modelo_activo = e->modelo_activo ? 1 : 0;
    memcpy(c.ejes, ejes, sizeof c.ejes);
    sistema_nombre_proceso(c.proceso);
  };
  // As a trace slot: emptied, filled, numbered, then counted.
  CambioTablero& s = e->cambios[n % TABLERO_CAMBIOS_CAPACIDAD];
  s.numero = 0;
  orden_de_escritura();
  llenar(s);
  orden_de_escritura();
  s.numero = n;
  orden_de_escritura();
  e->cambio_numero = n;
  orden_de_escritura();
  llenar(e->cambio_ultimo);
  e->cambio_ultimo.numero = n;
  __builtin_prefetch(&e->cambios[(n + 1) % TABLERO_CAMBIOS_CAPACIDAD], 1);  // as in siguiente_orden
  avisar(e);
}

// The records of a ring numbered after `desde` (and after `limpieza`, the last cleared),
// oldest first, at most `max`: those still in the ring and whole (a slot left behind by a
// reset cut short, or half filled by a holder that died, is not shown).
template <typename Registro, uint32_t N>
uint32_t copiar_anillo(const Registro (&anillo)[N], uint32_t Registro::*numero, uint32_t ultimo,
                       uint32_t limpieza, Registro* destino, uint32_t max, uint32_t desde) {
  uint32_t primero = desde > limpieza ? desde : limpieza;
  if (ultimo > N && primero < ultimo - N) primero = ultimo - N;
  uint32_t n = 0;
  for (uint32_t k = primero + 1; k <= ultimo && n < max && k != 0; ++k) {
    const Registro& r = anillo[k % N];
    if (r.*numero != k) continue;
    destino[n] = r;
    destino[n++].proceso[15] = '\0';
  }
  return n;
}

}  // namespace

bool traza_anotar(EstadoTablero* e, int32_t puerto, uint8_t valor, bool escritura, int64_t* reloj) {
  AccesoCorto a{static_cast<uint16_t>(puerto), valor, static_cast<uint8_t>(escritura ? 1 : 0)};
  uint32_t curso = escritura ? curso_de(puerto, valor, CURSO_REGISTRO) : 0;
  if (traza_sencilla) {
    anexar_sencillo(e, a, curso);
    return false;
  }
  RachaProceso* r = racha_de(e, memoria_pid(), e->orden);
  r->usado = e->orden;
  if (r->periodo > RACHA_MAX || r->fase >= r->periodo) r->periodo = r->fase = 0;  // set by hand
  if (r->periodo && !e->rachas_apagadas) {
    uint32_t f = r->fase;
    uint32_t k = r->patron[f];
    const AccesoPuerto& modelo = e->traza[k % TABLERO_TRAZA_CAPACIDAD];
    if (modelo.orden == k && igual_registro(modelo, a)) {
      if (*reloj < 0) *reloj = reloj_tablero(e);
      r->pendiente[f] = a;
      r->pendiente_ns[f] = *reloj;
      if (escritura) {
        e->curso_n = static_cast<uint32_t>(r - e->rachas) << 8 | f;
        orden_de_escritura();
        e->curso = curso_de(puerto, valor, CURSO_RACHA);
      }
      orden_de_escritura();
      r->fase = f + 1;
      orden_de_escritura();
      if (r->fase == r->periodo) contar(e, r);  // one more whole repetition: counted, not appended
      return true;
    }
  }
  if (*reloj < 0) *reloj = reloj_tablero(e);
  const int64_t ns = *reloj;
  if (e->rachas_apagadas) {
    anexar(e, r, a, ns, false, curso);
    return false;
  }
  if (r->periodo) {
    terminar(e, r);
    if (!r->pid) r = racha_de(e, memoria_pid(), e->orden);
  }
  anexar(e, r, a, ns, true, curso);
  return false;
}

void traza_fin_escritura(EstadoTablero* e) {
  orden_de_escritura();
  e->curso = 0;
}

void traza_vaciar(EstadoTablero* e) {
  memset(e->traza, 0, sizeof e->traza);
  memset(e->rachas, 0, sizeof e->rachas);
  e->orden_limpieza = e->orden;
}

void traza_cerrar_rachas(EstadoTablero* e) {
  for (RachaProceso& r : e->rachas)
    if (r.pid && r.periodo) terminar(e, &r);
}

bool traza_cerrar_rachas_muertas(EstadoTablero* e) {
  const uint32_t propio = memoria_pid();
  bool alguna = false;
  for (RachaProceso& r : e->rachas) {
    if (!r.pid || r.pid == propio || !r.periodo || !r.fase || sistema_proceso_vivo(r.pid)) continue;
    terminar(e, &r);
    memset(&r, 0, sizeof r);
    alguna = true;
  }
  return alguna;
}

uint32_t traza_copiar(const EstadoTablero* e, AccesoPuerto* destino, uint32_t max, uint32_t desde) {
  return copiar_anillo(e->traza, &AccesoPuerto::orden, e->orden, e->orden_limpieza, destino, max,
                       desde);
}

int64_t cambio_reloj(EstadoTablero* e) {
  return e->reloj_manual ? cambio_ns_de_modelo(e, e->reloj_manual_ns) : reloj_tablero(e);
}

void cambio_comprobar(EstadoTablero* e, int64_t ns, bool registros) {
  if (traza_sencilla) return;
  const CambioTablero& u = e->cambio_ultimo;
  uint8_t salidas = e->salidas;
  uint8_t entradas = entradas_vistas(e);
  uint8_t analogica[4];
  for (int c = 0; c < 4; ++c) analogica[c] = analogica_vista(e, c);
  bool distinto = salidas != u.salidas || entradas != u.entradas ||
                  memcmp(analogica, u.analogica, sizeof analogica) != 0 ||
                  (e->modelo_activo ? 1 : 0) != u.modelo_activo;
  if (!distinto && registros)
    distinto = e->datos != u.datos || e->control != u.control ||
               estado_con(e, entradas) != u.estado;
  if (distinto) anotar_cambio(e, ns < 0 ? cambio_reloj(e) : ns, salidas, entradas, analogica);
}

void cambio_base(EstadoTablero* e, int64_t ns) {
  memset(e->cambios, 0, sizeof e->cambios);
  e->cambio_limpieza = e->cambio_numero;
  uint8_t analogica[4];
  for (int c = 0; c < 4; ++c) analogica[c] = analogica_vista(e, c);
  anotar_cambio(e, ns < 0 ? cambio_reloj(e) : ns, e->salidas, entradas_vistas(e), analogica);
}

uint32_t cambios_copiar(const EstadoTablero* e, CambioTablero* destino, uint32_t max,
                        uint32_t desde) {
  return copiar_anillo(e->cambios, &CambioTablero::numero, e->cambio_numero, e->cambio_limpieza,
                       destino, max, desde);
}

void traza_validar(EstadoTablero* e) {
  e->rachas_apagadas = e->rachas_apagadas ? 1 : 0;
  for (RachaProceso& r : e->rachas) {
    if (r.periodo > RACHA_MAX || r.fase > r.periodo) {
      r.periodo = 0;
      r.fase = 0;
    } else if (r.periodo && r.fase == r.periodo) {
      contar(e, &r);  // its count was cut short
    }
    r.proceso[15] = '\0';
  }
  if (e->cambio_limpieza > e->cambio_numero) e->cambio_limpieza = e->cambio_numero;
  int64_t ahora = memoria_reloj_ns();
  if (e->desfase_manual < 0 || e->desfase_manual > ahora) e->desfase_manual = ahora;
  e->cambio_ultimo.proceso[15] = '\0';
}

void traza_reparar(EstadoTablero* e) {
  traza_validar(e);
  traza_cerrar_rachas(e);
  // The newest change: whole, or the log starts again from the board as it is.
  uint32_t n = e->cambio_numero;
  if (n != 0 && n > e->cambio_limpieza) {
    const CambioTablero& c = e->cambios[n % TABLERO_CAMBIOS_CAPACIDAD];
    if (c.numero == n)
      e->cambio_ultimo = c;
    else
      cambio_base(e);
  }
  avisar(e);  // a sleeper the holder did not wake
}
