// The simulated board's record in time, with the board's lock held: the trace ring with
// its per-process run compression, and the change log with its wake-up word.
#include <cstring>

#include "estado_tablero.h"
#include "memoria_compartida.h"
#include "sistema_traza.h"

// Records each port access in the trace ring, or as one more repetition of records already there,
// and logs the board's visible changes. traza_anotar finds the process's slot with racha_de; an
// access that continues the slot's run waits in pendiente, and any other ends the run through
// terminar and is added by anexar, which also looks for new runs. cambio_comprobar compares the
// board with the last logged change and calls anotar_cambio on a difference. Both rings use number
// % capacity as the index, and the copy functions rely on that. With traza_sencilla set, runs and
// change checks are skipped.
bool traza_sencilla = false;

namespace {


// The value counts too, so a poll that reads something new does not match and ends the run.
bool igual_registro(const AccesoPuerto& r, const AccesoCorto& a) {
  return r.puerto == a.puerto && r.valor == a.valor && r.escritura == a.escritura;
}

// Numbers start at 1, so a ring entry with orden 0 is an empty one.
uint32_t siguiente_orden(EstadoTablero* e) {
  uint32_t n = e->orden + 1;
  if (n == 0) {  // after 2^32 accesses the numbering starts again on an empty ring
    memset(e->traza, 0, sizeof e->traza);
    memset(e->rachas, 0, sizeof e->rachas);
    e->orden_limpieza = 0;
    n = 1;
  }
  e->orden = n;
  return n;
}

// Appends one access of r's process as a record of its own. `detectar`: a run found by
// this access starts now (never while a repetition is being written out, since a run's
// records must be the process's last ones).
void anexar(EstadoTablero* e, RachaProceso* r, const AccesoCorto& a, int64_t ns, bool detectar) {
  // Copied first because siguiente_orden may clear e->rachas, which r points into; the record
  // still needs both.
  uint32_t pid = r->pid;
  char proceso[16];
  memcpy(proceso, r->proceso, sizeof proceso);
  uint32_t n = siguiente_orden(e);
  AccesoPuerto& s = e->traza[n % TABLERO_TRAZA_CAPACIDAD];
  s.orden = n;
  s.puerto = a.puerto;
  s.valor = a.valor;
  s.escritura = a.escritura;
  s.pid = pid;
  s.repeticiones = 0;
  s.ns = ns;
  s.ns_ultimo = ns;
  memcpy(s.proceso, proceso, sizeof s.proceso);
  if (r->pid == 0) return;  // the slots were just forgotten with the ring

  // Each period's count of accesses equal to the one p before, then the new one in front.
  const uint32_t x = acceso_empaquetado(a);
  // coinciden[i] counts how many accesses in a row equalled the one i + 1 before. For reads A B A
  // B, period 2 counts 1 at the third access and 2 at the fourth, which is a whole repetition, so
  // bit 1 of listos is set. The comparison must come before the shift below, while historia[0] is
  // still the previous access.
  uint32_t listos = 0;
  for (uint32_t i = 0; i < RACHA_MAX; ++i) {
    uint32_t c = r->historia[i] == x ? r->coinciden[i] + 1 : 0;
    r->coinciden[i] = c;
    listos |= static_cast<uint32_t>(c > i) << i;  // period i + 1 repeated whole
  }
  memmove(r->historia + 1, r->historia, (RACHA_MAX - 1) * sizeof r->historia[0]);
  memmove(r->historia_orden + 1, r->historia_orden, (RACHA_MAX - 1) * sizeof r->historia_orden[0]);
  r->historia[0] = x;
  r->historia_orden[0] = n;
  if (!detectar || !listos) return;
  // The shortest period wins: A A A A is folded as period 1, not 2.
  for (uint32_t p = 1; p <= RACHA_MAX; ++p) {
    if (!(listos & (1u << (p - 1)))) continue;
    // Only polling is folded: a sequence of writes alone is something done each time.
    bool lee = false;
    for (uint32_t i = 0; i < p; ++i) lee = lee || (r->historia[i] >> 24) == 0;
    if (!lee) continue;
    r->periodo = p;
    r->fase = 0;
    // The pattern is the last p records, oldest first. In A B A B with orders 1 to 4 it is 3 and
    // 4, and later repetitions are counted on those two.
    for (uint32_t i = 0; i < p; ++i) r->patron[i] = r->historia_orden[p - 1 - i];
    // Folded accesses do not enter historia, so the counts start afresh for whatever follows the
    // run.
    memset(r->coinciden, 0, sizeof r->coinciden);
    return;
  }
}

// The run ends: the repetition under way is written out as records of their own.
void terminar(EstadoTablero* e, RachaProceso* r) {
  // The run is closed before anything is appended, with its phase saved. With period 3 and phase
  // 2, the two waiting accesses become records with their own times.
  uint32_t f = r->fase;
  r->periodo = 0;
  r->fase = 0;
  for (uint32_t i = 0; i < f; ++i) anexar(e, r, r->pendiente[i], r->pendiente_ns[i], false);
}

// Returns the process's slot, or claims a free one, or else the least recently used. A slot taken
// from another process has its run ended first, so its waiting accesses reach the ring. The
// callers pass the access order as ns, so usado ranks slots by order, not by time.
RachaProceso* racha_de(EstadoTablero* e, uint32_t pid, int64_t ns) {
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

// Fills four fields only; time, process and repetition count stay as the ring entry had them.
void anexar_sencillo(EstadoTablero* e, const AccesoCorto& a) {
  uint32_t n = siguiente_orden(e);
  AccesoPuerto& s = e->traza[n % TABLERO_TRAZA_CAPACIDAD];
  s.orden = n;
  s.puerto = a.puerto;
  s.valor = a.valor;
  s.escritura = a.escritura;
}

void anotar_cambio(EstadoTablero* e, int64_t ns, uint8_t salidas, uint8_t entradas,
                   const uint8_t analogica[4]) {
  uint32_t n = e->cambio_numero + 1;
  if (n == 0) {
    memset(e->cambios, 0, sizeof e->cambios);
    e->cambio_limpieza = 0;
    n = 1;
  }
  e->cambio_numero = n;
  CambioTablero& c = e->cambios[n % TABLERO_CAMBIOS_CAPACIDAD];
  c.numero = n;
  c.pid = memoria_pid();
  c.ns = ns;
  c.salidas = salidas;
  c.entradas = entradas;
  c.datos = e->datos;
  c.control = e->control;
  c.estado = estado_visto(e);
  memcpy(c.analogica, analogica, sizeof c.analogica);
  c.modelo_activo = e->modelo_activo ? 1 : 0;
  // Turns a position counted in travel time into a fraction of the full travel; the division is
  // done in double and narrowed afterwards.
  for (int i = 0; i < 3; ++i) c.ejes[i] = static_cast<float>(static_cast<double>(e->pos[i]) / RECORRIDO_NS);
  sistema_nombre_proceso(c.proceso);
  // Kept apart from the ring as the base for the next comparison in cambio_comprobar.
  e->cambio_ultimo = c;
  // Stored with release after the record is filled, so a thread that reads the new number with
  // acquire also sees the record.
  e->cambio_aviso.store(n, std::memory_order_release);
  if (e->esperando.load(std::memory_order_acquire) != 0) sistema_despertar(&e->cambio_aviso);
}

}  // namespace

// Returns true when the access was absorbed by a run and took no order number of its own. *reloj
// below 0 means the clock has not been read; it is read at most once and left there for the
// caller. The simple mode leaves it alone.
bool traza_anotar(EstadoTablero* e, int32_t puerto, uint8_t valor, bool escritura, int64_t* reloj) {
  AccesoCorto a{static_cast<uint16_t>(puerto), valor, static_cast<uint8_t>(escritura ? 1 : 0)};
  if (traza_sencilla) {
    anexar_sencillo(e, a);
    return false;
  }
  RachaProceso* r = racha_de(e, memoria_pid(), e->orden);
  r->usado = e->orden;
  if (r->periodo && !e->rachas_apagadas) {
    uint32_t k = r->patron[r->fase];
    const AccesoPuerto& modelo = e->traza[k % TABLERO_TRAZA_CAPACIDAD];
    // Other processes may have overwritten the pattern's record in the ring; its order then
    // differs from k and the run ends.
    if (modelo.orden == k && igual_registro(modelo, a)) {
      if (*reloj < 0) *reloj = memoria_reloj_ns();
      // Held back with its own time, since the run may still break before this repetition is
      // complete.
      r->pendiente[r->fase] = a;
      r->pendiente_ns[r->fase] = *reloj;
      if (++r->fase == r->periodo) {  // one more whole repetition: counted, not appended
        for (uint32_t i = 0; i < r->periodo; ++i) {
          AccesoPuerto& m = e->traza[r->patron[i] % TABLERO_TRAZA_CAPACIDAD];
          if (m.orden != r->patron[i]) continue;
          // Stops at the maximum instead of wrapping to 0.
          if (m.repeticiones != UINT32_MAX) ++m.repeticiones;
          m.ns_ultimo = r->pendiente_ns[i];
        }
        r->fase = 0;
      }
      return true;
    }
  }
  if (*reloj < 0) *reloj = memoria_reloj_ns();
  const int64_t ns = *reloj;
  if (e->rachas_apagadas) {
    anexar(e, r, a, ns, false);
    return false;
  }
  if (r->periodo) {
    terminar(e, r);
    // Writing out the repetition may have restarted the numbering and cleared the slots, so one is
    // claimed again.
    if (!r->pid) r = racha_de(e, memoria_pid(), e->orden);
  }
  anexar(e, r, a, ns, true);
  return false;
}

// The numbering goes on, and orden_limpieza makes traza_copiar start after this point. The runs go
// too, since the records they counted on are gone.
void traza_vaciar(EstadoTablero* e) {
  memset(e->traza, 0, sizeof e->traza);
  memset(e->rachas, 0, sizeof e->rachas);
  e->orden_limpieza = e->orden;
}

// Afterwards no slot has a run under way, and half-done repetitions stand in the ring as records.
void traza_cerrar_rachas(EstadoTablero* e) {
  for (RachaProceso& r : e->rachas)
    if (r.pid && r.periodo) terminar(e, &r);
}

uint32_t traza_copiar(const EstadoTablero* e, AccesoPuerto* destino, uint32_t max, uint32_t desde) {
  // desde is the last order the caller already has. Copying starts after the latest of desde, the
  // last clear and the records already overwritten: with a capacity of 1000 and orden 1500, the
  // first order copied is at least 501. If max is smaller, the oldest are delivered.
  uint32_t primero = desde > e->orden_limpieza ? desde : e->orden_limpieza;
  if (e->orden > TABLERO_TRAZA_CAPACIDAD && primero < e->orden - TABLERO_TRAZA_CAPACIDAD)
    primero = e->orden - TABLERO_TRAZA_CAPACIDAD;
  uint32_t n = 0;
  // The test for 0 ends the loop when orden is UINT32_MAX, where k <= orden would always hold.
  for (uint32_t k = primero + 1; k <= e->orden && n < max && k != 0; ++k)
    destino[n++] = e->traza[k % TABLERO_TRAZA_CAPACIDAD];
  return n;
}

int64_t cambio_reloj(const EstadoTablero* e) {
  return e->reloj_manual ? e->reloj_manual_ns + e->desfase_manual : memoria_reloj_ns();
}

// Crane movement alone is not logged, as the positions are not compared. Register differences
// count only when registros is set. A negative ns makes the board's clock be read, and only if
// there is something to log.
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
    distinto = e->datos != u.datos || e->control != u.control || estado_visto(e) != u.estado;
  if (distinto) anotar_cambio(e, ns < 0 ? cambio_reloj(e) : ns, salidas, entradas, analogica);
}

// Logs the current state without comparing, as the base for later changes. cambio_limpieza is set
// first, so this record is the oldest one cambios_copiar can return.
void cambio_base(EstadoTablero* e) {
  memset(e->cambios, 0, sizeof e->cambios);
  e->cambio_limpieza = e->cambio_numero;
  uint8_t analogica[4];
  for (int c = 0; c < 4; ++c) analogica[c] = analogica_vista(e, c);
  anotar_cambio(e, cambio_reloj(e), e->salidas, entradas_vistas(e), analogica);
}

uint32_t cambios_copiar(const EstadoTablero* e, CambioTablero* destino, uint32_t max, uint32_t desde) {
  uint32_t primero = desde > e->cambio_limpieza ? desde : e->cambio_limpieza;
  if (e->cambio_numero > TABLERO_CAMBIOS_CAPACIDAD && primero < e->cambio_numero - TABLERO_CAMBIOS_CAPACIDAD)
    primero = e->cambio_numero - TABLERO_CAMBIOS_CAPACIDAD;
  uint32_t n = 0;
  for (uint32_t k = primero + 1; k <= e->cambio_numero && n < max && k != 0; ++k)
    destino[n++] = e->cambios[k % TABLERO_CAMBIOS_CAPACIDAD];
  return n;
}
