// SPDX-License-Identifier: MIT
// The simulated board: attaching to the board file, its lock, the registers as the board
// sees them, the inputs and analog channels, and the calls on the trace and change log.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "aviso.h"
#include "estado_tablero.h"
#include "memoria_compartida.h"
#include "sistema_traza.h"
#include "tablero.h"
#include "vista_tablero.h"
#include "texto_io.h"

namespace {

// How the board is shared, and why: see the header, tablero.h.

// ---- Attaching ----

#if defined(_WIN32)
#define TLS_LOCAL
#else
#define TLS_LOCAL __attribute__((tls_model("initial-exec")))
#endif

std::mutex cerrojo_abrir;  // attach and detach within this process
std::atomic<EstadoTablero*> estado_global{nullptr};
std::atomic<bool> fallo_abrir{false};  // an attach failed: stop trying until asked again
MemoriaCompartida memoria{nullptr, 0, nullptr};
char ruta_global[4096];

// This thread's holds of the board (tablero_retener), and the board they hold; null
// while held when the lock could not be had.
__thread int32_t retenciones TLS_LOCAL = 0;
__thread EstadoTablero* retenido_en TLS_LOCAL = nullptr;
// This thread's board calls that did not reach the board (tablero_omitidos).
__thread uint32_t omitidos TLS_LOCAL = 0;

void encender(EstadoTablero* e) {
  e->datos = 0;
  e->control = 0;
  e->salidas = 0;
  e->entradas = 0;
  e->forzadas_mascara = 0;
  e->forzadas_valor = 0;
  e->mascara_analogica = 0;
  e->convertido = 0;
  memset(e->analogica, 0, sizeof e->analogica);
  for (int16_t& f : e->estado_forzado) f = -1;
  e->reloj_manual = 0;
  grua_inicio(e);
  traza_vaciar(e);
  cambio_base(e);
}

// The line a new board starts with; its magic is set last, by the caller.
void escribir_cabecera(EstadoTablero* e, size_t tam) {
  unsigned char linea[64] = {};
  uint32_t w[4] = {TABLERO_MAGIA, TABLERO_VERSION, static_cast<uint32_t>(tam),
                   cabecera_disposicion()};
  memcpy(linea, w, sizeof w);
  uint32_t suma = cabecera_suma(linea);
  e->version = w[1];
  e->tamano = w[2];
  e->disposicion = w[3];
  e->suma = suma;
}

// A new file, zeroed but for its lock: a board at power-on, the crane model on.
void preparar(void* base, size_t tam) {
  EstadoTablero* e = static_cast<EstadoTablero*>(base);
  escribir_cabecera(e, tam);
  e->modelo_activo = 1;
  encender(e);
  std::atomic_thread_fence(std::memory_order_release);
  e->magia = TABLERO_MAGIA;
}

// Every field that could hold what no board writes, brought back into range.
void validar(EstadoTablero* e) {
  // A time ahead of every clock here is from another boot or set by hand: the board's
  // clock would stand still until it came.
  int64_t ahora_reloj = memoria_reloj_ns();
  if (e->reloj_visto < 0 || e->reloj_visto > ahora_reloj + 10000000) e->reloj_visto = ahora_reloj;
  e->modelo_activo = e->modelo_activo ? 1 : 0;
  e->reloj_manual = e->reloj_manual ? 1 : 0;
  for (int i = 0; i < 3; ++i) e->pos[i] = grua_posicion(e, i);
  if (e->reloj_manual_ns < 0) e->reloj_manual_ns = 0;
  int64_t ahora = grua_ahora(e);
  if (e->ultimo_ns > ahora || e->ultimo_ns < 0) e->ultimo_ns = ahora;
  for (int16_t& f : e->estado_forzado)
    if (f < -1 || f > 255) f = -1;
  if (e->orden_limpieza > e->orden) e->orden_limpieza = e->orden;
  traza_validar(e);
}

void aplicar(EstadoTablero* e, int32_t puerto, uint8_t valor, int64_t ahora);

// A holder died with the lock: it may have stopped anywhere in an access. A trace slot
// is emptied, filled and numbered before `orden` counts it, so the newest one is whole.
// The write under way (`curso`) is applied again when the trace counted it (a record,
// or a run's repetition under way), which gives the same registers whether it got
// there or not; one the trace had not counted had no effect yet and is dropped. Then
// every run ends, its accesses under way recorded, so the trace shows each write the
// registers hold; the change log's newest record, its copy and wake-up word are made to
// agree, and a change the holder did not log is logged.
void reparar(EstadoTablero* e) {
  uint32_t curso = e->curso;
  bool contada = false;
  if (curso & CURSO_REGISTRO) {
    uint32_t n = e->curso_n;
    contada = n != 0 && e->orden == n && e->traza[n % TABLERO_TRAZA_CAPACIDAD].orden == n;
  } else if (curso & CURSO_RACHA) {
    uint32_t r = e->curso_n >> 8, f = e->curso_n & 0xFF;
    contada = r < TABLERO_RACHAS && e->rachas[r].fase != f;
  }
  validar(e);
  uint32_t n = e->orden;
  if (n != 0 && n > e->orden_limpieza && e->traza[n % TABLERO_TRAZA_CAPACIDAD].orden != n)
    e->orden_limpieza = n;  // not ours to mend: a slot set by hand
  if (contada)
    aplicar(e, static_cast<int32_t>((curso >> 8) & 0xFFFF), static_cast<uint8_t>(curso), -1);
  e->curso = 0;
  traza_reparar(e);
  // What the holder changed and did not log is logged where the crane stands (the time
  // its write was made, when it had advanced the crane for it): the crane's own steps
  // after it come next, at their times, not before a record of now.
  cambio_comprobar(e, e->modelo_activo ? cambio_ns_de_modelo(e, e->ultimo_ns) : cambio_reloj(e),
                   true);
}

void cerrar_con_cerrojo();

// The file was cut short, overwritten or unmapped under this process: say so once and
// go on as a board that is not there.
void perder(EstadoTablero* e) {
  if (estado_global.load(std::memory_order_acquire) != e) return;
  static std::atomic<bool> dicho{false};
  if (!dicho.exchange(true))
    fprintf(stderr,
            _("io: board file %s was cut short or overwritten under this program; the board is "
              "absent from now on (start the program again for a new one)\n"),
            ruta_global);
  fallo_abrir.store(true);
  estado_global.store(nullptr,
                      std::memory_order_release);  // the mapping stays: others may be in it
}

// Takes the board's lock; false when the board cannot be had now (said on stderr).
bool bloquear(EstadoTablero* e) {
  int r = memoria_bloquear(&memoria);
  if (r == CERROJO_NO) {
    if (memoria_perdida(&memoria)) perder(e);
    return false;
  }
  if (e->magia != TABLERO_MAGIA) {
    if (r == CERROJO_HEREDADO) memoria_cerrojo_consistente(&memoria);
    memoria_desbloquear(&memoria);
    perder(e);
    return false;
  }
  if (r == CERROJO_HEREDADO) {
    reparar(e);
    memoria_cerrojo_consistente(&memoria);
  }
  return true;
}

void desbloquear(EstadoTablero*) { memoria_desbloquear(&memoria); }

bool abrir_con_cerrojo(const char* ruta) {
  char error[512] = "";
  char defecto[4096];
  if (!ruta || !*ruta) ruta = getenv("IO_SIM_FILE");
  if (!ruta || !*ruta) {
    if (!memoria_ruta_defecto(defecto, sizeof defecto, error, sizeof error)) {
      fprintf(stderr, _("io: no board file: %s\n"), error);
      fallo_abrir.store(true);
      return false;
    }
    ruta = defecto;
  }
  MemoriaCompartida m{nullptr, 0, nullptr};
  int r = memoria_abrir(ruta, sizeof(EstadoTablero), tablero_examinar, preparar, &m, error,
                        sizeof error);
  if (r != MEMORIA_BIEN) {
    if (r == MEMORIA_AJENA)
      aviso_problema(_("Name another board file, or remove this one."),
                     _("io: %s is not a board file of this user (%s); it was left as it is. Name "
                       "another file for the board, or remove this one if it is not needed"),
                     ruta, error);
    else
      aviso_problema(_("Check the board's name (IO_SIM_FILE, or the file the program was given), "
                       "then start the program again."),
                     _("io: cannot use board file %s: %s"), ruta, error);
    fallo_abrir.store(true);
    return false;
  }
  memoria = m;
  snprintf(ruta_global, sizeof ruta_global, "%s", ruta);
  EstadoTablero* e = static_cast<EstadoTablero*>(m.base);
  if (bloquear(e)) {
    validar(e);
    desbloquear(e);
  }
  fallo_abrir.store(false);
  estado_global.store(e, std::memory_order_release);
  return true;
}

void cerrar_con_cerrojo() {
  estado_global.store(nullptr, std::memory_order_release);
  memoria_cerrar(&memoria);
  ruta_global[0] = '\0';
}

EstadoTablero* estado() {
  EstadoTablero* e = estado_global.load(std::memory_order_acquire);
  if (e) return e;
  if (fallo_abrir.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard<std::mutex> g(cerrojo_abrir);
  e = estado_global.load(std::memory_order_acquire);
  if (!e && !fallo_abrir.load()) {
    abrir_con_cerrojo(nullptr);
    e = estado_global.load(std::memory_order_acquire);
  }
  return e;
}

// ---- The lock around each use ----

// Holds the board's lock for a scope, or finds it held by this thread's sequence;
// `avanzar`: with the crane advanced to now. The crane moves at a constant speed while
// the latch holds its byte, so it needs the clock only where the latch changes or its
// axes are looked at, not on every access. e is null when the board cannot be used.
struct Bloqueo {
  EstadoTablero* e = nullptr;
  bool propio = false;
  explicit Bloqueo(bool avanzar = true) {
    if (retenciones > 0) {
      e = retenido_en;
      if (!e) ++omitidos;
    } else {
      EstadoTablero* x = estado();
      if (!x || !bloquear(x)) {
        ++omitidos;
        return;
      }
      e = x;
      propio = true;
    }
    if (e && avanzar) grua_avanzar(e);
  }
  ~Bloqueo() {
    if (propio) desbloquear(e);
  }
  Bloqueo(const Bloqueo&) = delete;
  Bloqueo& operator=(const Bloqueo&) = delete;
};

uint8_t convertir(const EstadoTablero* e, uint8_t mascara) {
  for (int canal = 0; canal < 4; ++canal)
    if (mascara & (1u << canal)) return analogica_vista(e, canal);
  return 0;
}

uint8_t registro(const EstadoTablero* e, int32_t puerto) {
  switch (puerto) {
    case 888: return e->datos;
    case 889: return estado_visto(e);
    case 890: return e->control;
    default: return 0xFF;
  }
}

// The board's record of one access and the change it made.
struct Anotacion {
  EstadoTablero* e;
  int64_t ns = -1;  // the board clock, once read
  bool en_racha;
  Anotacion(EstadoTablero* estado, int32_t puerto, uint8_t valor, bool escritura) : e(estado) {
    en_racha = traza_anotar(e, puerto, valor, escritura, &ns);
  }
  int64_t reloj() {
    if (ns < 0) ns = reloj_tablero(e);
    return ns;
  }
  // After a write has had its effect: a change it made goes to the log (a run's access
  // is logged at its own time, read then), and the write is no longer under way.
  void cambio() {
    if (!traza_sencilla) cambio_comprobar(e, e->reloj_manual || en_racha ? -1 : reloj(), !en_racha);
    traza_fin_escritura(e);
  }
};

// The log's time now for a record that is not one of the crane's own steps, with the
// crane taken up to it first: none of its steps before that time can be logged after.
int64_t reloj_de_cambio(EstadoTablero* e) {
  int64_t ahora = grua_ahora(e);
  grua_avanzar_a(e, ahora);
  return cambio_ns_de_modelo(e, ahora);
}

// After a board-side call changed something.
void tras_cambio(EstadoTablero* e) { cambio_comprobar(e, reloj_de_cambio(e), true); }

// Before the trace or the log is read: what a process that ended between two accesses of
// a repetition did in it is recorded, and the log ends with the board as it is.
void recoger_muertos(EstadoTablero* e) {
  if (traza_cerrar_rachas_muertas(e)) tras_cambio(e);
}

// The crane up to `ahora` on the model's clock; -1: up to now.
void avanzar(EstadoTablero* e, int64_t ahora) {
  if (ahora < 0)
    grua_avanzar(e);
  else
    grua_avanzar_a(e, ahora);
}

// What a write does to the board, the crane taken up to `ahora` (-1: now) where it
// needs to be. Applying the same write twice gives the same board.
void aplicar(EstadoTablero* e, int32_t puerto, uint8_t valor, int64_t ahora) {
  if (puerto == 888) {
    e->datos = valor;
    int c = e->control & 0x0F;
    if (c == 7) {
      if (e->salidas != valor) avanzar(e, ahora);  // up to now with the old byte
      e->salidas = valor;
    } else if (c == 5) {
      e->mascara_analogica = valor;
    }
  } else if (puerto == 890) {
    e->control = valor;
    if ((valor & 0x0F) == 8) {
      avanzar(e, ahora);
      e->convertido = convertir(e, e->mascara_analogica);
    }
  }
}

// A write that leaves every register and latch as it was (a poller's control byte, a
// program writing its byte again): the crane, which moves at a constant speed while the
// latch holds, and the change log need not hear of it.
bool sin_efecto(const EstadoTablero* e, int32_t puerto, uint8_t valor) {
  int c = e->control & 0x0F;
  if (puerto == 888)
    return e->datos == valor && (c != 7 || e->salidas == valor) &&
           (c != 5 || e->mascara_analogica == valor);
  if (puerto == 890) return e->control == valor && (valor & 0x0F) != 8;
  return true;
}

EjesGrua ejes_de(const EstadoTablero* e) {
  EjesGrua g;
  g.giro = grua_fraccion(e, EJE_GIRO);
  g.cuerda = grua_fraccion(e, EJE_CUERDA);
  g.rail = grua_fraccion(e, EJE_RAIL);
  return g;
}

int64_t posicion_de(float f) {
  if (!(f > 0.0f)) return 0;  // NaN too
  if (f >= 1.0f) return RECORRIDO_NS;
  return static_cast<int64_t>(static_cast<double>(f) * RECORRIDO_NS + 0.5);
}

}  // namespace

int tablero_examinar(const void* cabecera, size_t leidos, uint64_t tam_archivo, size_t tam) {
  unsigned char linea[64] = {};
  if (leidos < sizeof linea) return CABECERA_AJENA;
  memcpy(linea, cabecera, sizeof linea);
  uint32_t w[16];
  memcpy(w, linea, sizeof w);
  if (w[0] != TABLERO_MAGIA) return CABECERA_AJENA;
  if (w[1] >= 5) {
    if (w[15] != cabecera_suma(linea)) return CABECERA_AJENA;
    if (w[1] == TABLERO_VERSION && w[2] == tam && w[3] == cabecera_disposicion() &&
        tam_archivo == tam)
      return CABECERA_USAR;
    return CABECERA_REHACER;  // ours, of another version, layout or size, or cut short
  }
  // Versions 1 to 4 had no checksum: theirs is their own size, as the file's, and (3 and
  // 4, whose header had a line of its own) the header's zeroed padding.
  if (w[1] == 0 || w[2] != tam_archivo || w[2] < 2 * MEMORIA_DESPLAZAMIENTO_CERROJO ||
      w[2] > (64u << 20))
    return CABECERA_AJENA;
  if (w[1] >= 3)
    for (int i = 3; i < 16; ++i)
      if (w[i]) return CABECERA_AJENA;
  return CABECERA_REHACER;
}

// ---- The board ----

bool tablero_abrir(const char* ruta) {
  std::lock_guard<std::mutex> g(cerrojo_abrir);
  if (estado_global.load()) cerrar_con_cerrojo();
  return abrir_con_cerrojo(ruta);
}

void tablero_retener() {
  if (retenciones++ > 0) return;
  EstadoTablero* e = estado();
  retenido_en = e && bloquear(e) ? e : nullptr;
  if (!retenido_en) ++omitidos;
}

uint32_t tablero_omitidos() { return omitidos; }

void tablero_soltar() {
  if (retenciones <= 0 || --retenciones > 0) return;
  if (retenido_en) desbloquear(retenido_en);
  retenido_en = nullptr;
}

const char* tablero_ruta() {
  return estado_global.load(std::memory_order_acquire) ? ruta_global : "";
}

void tablero_cerrar() {
  std::lock_guard<std::mutex> g(cerrojo_abrir);
  cerrar_con_cerrojo();
  fallo_abrir.store(false);
}

void tablero_reiniciar() {
  if (retenciones == 0) {
    // Asked for by a user for a working board: a lock that a stopped process holds is
    // set up anew (one whose bytes are damaged is anyway, by any taker).
    EstadoTablero* e = estado();
    bool tengo = e && bloquear(e);
    if (e && !tengo && estado_global.load(std::memory_order_acquire) == e) {
      memoria_cerrojo_rehacer(&memoria, _("a reset of the board was asked for while it was held"));
      tengo = bloquear(e);
    }
    if (!tengo) {
      ++omitidos;
      return;
    }
    grua_avanzar(e);
    encender(e);
    desbloquear(e);
    return;
  }
  Bloqueo b;
  if (b.e) encender(b.e);
}

void tablero_escribir(int32_t puerto, uint8_t valor) {
  Bloqueo b(false);
  EstadoTablero* e = b.e;
  if (!e) return;
  Anotacion anotacion(e, puerto, valor, true);
  if (traza_sencilla) {
    aplicar(e, puerto, valor, -1);
    traza_fin_escritura(e);
    return;
  }
  if (sin_efecto(e, puerto, valor)) {
    traza_fin_escritura(e);
    return;
  }
  // The crane's steps up to now go to the log before the change this write may make.
  int64_t ahora = -1;
  if (e->modelo_activo) {
    ahora = e->reloj_manual ? e->reloj_manual_ns : anotacion.reloj();
    grua_avanzar_a(e, ahora);
  }
  aplicar(e, puerto, valor, ahora);
  anotacion.cambio();
}

uint8_t tablero_leer(int32_t puerto) {
  // Only the inputs on the status lines follow the crane.
  Bloqueo b(false);
  if (!b.e) return 0xFF;
  int c = b.e->control & 0x0F;
  if (puerto == 889 && (c == 3 || c == 1)) grua_avanzar(b.e);
  uint8_t v = registro(b.e, puerto);
  Anotacion anotacion(b.e, puerto, v, false);  // a read changes nothing
  return v;
}

uint8_t tablero_registro(int32_t puerto) {
  Bloqueo b;
  return b.e ? registro(b.e, puerto) : 0xFF;
}

uint8_t tablero_salidas() {
  Bloqueo b;
  return b.e ? b.e->salidas : 0;
}

uint8_t tablero_entradas() {
  Bloqueo b;
  return b.e ? entradas_vistas(b.e) : 0;
}

void tablero_poner_entradas(uint8_t byte) {
  Bloqueo b;
  if (!b.e) return;
  b.e->entradas = byte;
  tras_cambio(b.e);
}

void tablero_poner_entrada(int32_t n, bool activa) {
  if (n < 1 || n > 8) return;
  Bloqueo b;
  if (!b.e) return;
  uint8_t bit = static_cast<uint8_t>(1u << (n - 1));
  b.e->entradas = static_cast<uint8_t>(activa ? (b.e->entradas | bit) : (b.e->entradas & ~bit));
  tras_cambio(b.e);
}

void tablero_forzar_entrada(int32_t n, int32_t valor) {
  if (n < 1 || n > 8) return;
  Bloqueo b;
  if (!b.e) return;
  uint8_t bit = static_cast<uint8_t>(1u << (n - 1));
  EstadoTablero* e = b.e;
  if (valor < 0) {
    e->forzadas_mascara = static_cast<uint8_t>(e->forzadas_mascara & ~bit);
    e->forzadas_valor = static_cast<uint8_t>(e->forzadas_valor & ~bit);
  } else {
    e->forzadas_mascara |= bit;
    e->forzadas_valor = static_cast<uint8_t>(valor ? (e->forzadas_valor | bit)
                                                   : (e->forzadas_valor & ~bit));
  }
  tras_cambio(e);
}

uint8_t tablero_analogica(int32_t canal) {
  if (canal < 1 || canal > 4) return 0;
  Bloqueo b;
  return b.e ? analogica_vista(b.e, canal - 1) : 0;
}

void tablero_poner_analogica(int32_t canal, uint8_t valor) {
  if (canal < 1 || canal > 4) return;
  Bloqueo b;
  if (!b.e) return;
  b.e->analogica[canal - 1] = valor;
  tras_cambio(b.e);
}

void tablero_forzar_estado(int32_t control, int32_t valor) {
  if (control < 0 || control > 15) return;
  Bloqueo b(false);
  if (!b.e) return;
  b.e->estado_forzado[control] = static_cast<int16_t>(valor < 0 ? -1 : (valor & 0xFF));
  tras_cambio(b.e);
}

int32_t tablero_estado_forzado(int32_t control) {
  if (control < 0 || control > 15) return -1;
  Bloqueo b;
  return b.e ? b.e->estado_forzado[control] : -1;
}

uint32_t tablero_traza(AccesoPuerto* destino, uint32_t max, uint32_t desde) {
  if (!destino || max == 0) return 0;
  Bloqueo b(false);
  if (!b.e) return 0;
  recoger_muertos(b.e);
  return traza_copiar(b.e, destino, max, desde);
}

uint32_t tablero_ultimo_orden() {
  Bloqueo b(false);
  if (!b.e) return 0;
  recoger_muertos(b.e);
  return b.e->orden;
}

void tablero_limpiar_traza() {
  Bloqueo b(false);
  if (!b.e) return;
  int64_t ns = reloj_de_cambio(
      b.e);  // no step of the crane before the new log's first record comes after it
  traza_vaciar(b.e);
  cambio_base(b.e, ns);
}

// ---- The board in time ----

void tablero_rachas(bool activas) {
  Bloqueo b(false);
  if (!b.e) return;
  if (!activas) traza_cerrar_rachas(b.e);
  b.e->rachas_apagadas = activas ? 0 : 1;
}

bool tablero_rachas_activas() {
  Bloqueo b(false);
  return b.e && !b.e->rachas_apagadas;
}

int64_t tablero_ahora_ns() { return memoria_reloj_ns(); }

uint32_t tablero_traza_inicio() {
  Bloqueo b(false);
  return b.e ? b.e->orden_limpieza : 0;
}

uint32_t tablero_cambios_inicio() {
  Bloqueo b(false);
  return b.e ? b.e->cambio_limpieza : 0;
}

uint32_t tablero_cambios(CambioTablero* destino, uint32_t max, uint32_t desde) {
  if (!destino || max == 0) return 0;
  Bloqueo b;  // the crane's steps up to now are in the log
  if (!b.e) return 0;
  recoger_muertos(b.e);
  return cambios_copiar(b.e, destino, max, desde);
}

uint32_t tablero_ultimo_cambio() {
  Bloqueo b;
  if (!b.e) return 0;
  recoger_muertos(b.e);
  return b.e->cambio_numero;
}

uint32_t tablero_esperar_cambio(uint32_t desde, int32_t ms) {
  if (ms < 0) ms = 0;
  const int64_t fin = memoria_reloj_ns() + static_cast<int64_t>(ms) * 1000000;
  for (;;) {
    EstadoTablero* e;
    uint32_t ultimo, aviso;
    int64_t proximo;
    {
      Bloqueo b;  // advanced: a limit reached by now is logged
      e = b.e;
      if (!e) {
        sistema_dormir(ms);
        return 0;
      }
      ultimo = e->cambio_numero;
      aviso = e->cambio_aviso.load(std::memory_order_acquire);
      proximo = e->reloj_manual ? -1 : grua_proximo(e);
    }
    if (ultimo > desde) return ultimo;
    int64_t resto = fin - memoria_reloj_ns();
    if (resto <= 0) return ultimo;
    // Sleep until a change, the time limit, or the model's next step of its own.
    if (proximo >= 0 && proximo < resto) resto = proximo;
    int32_t espera = static_cast<int32_t>((resto + 999999) / 1000000);
    e->esperando.fetch_add(1, std::memory_order_acq_rel);
    sistema_esperar(&e->cambio_aviso, aviso, espera < 1 ? 1 : espera);
    e->esperando.fetch_sub(1, std::memory_order_acq_rel);
  }
}

void tablero_modelo(bool activo) {
  Bloqueo b;
  if (!b.e || (b.e->modelo_activo != 0) == activo) return;
  b.e->modelo_activo = activo ? 1 : 0;
  b.e->ultimo_ns = grua_ahora(b.e);  // the time it was off does not count
  tras_cambio(b.e);
}

bool tablero_modelo_activo() {
  Bloqueo b;
  return b.e && b.e->modelo_activo;
}

EjesGrua tablero_ejes() {
  Bloqueo b;
  if (!b.e) return EjesGrua{0.5f, 0.5f, 0.5f};
  return ejes_de(b.e);
}

void tablero_poner_ejes(EjesGrua ejes) {
  Bloqueo b;
  if (!b.e) return;
  b.e->pos[EJE_GIRO] = posicion_de(ejes.giro);
  b.e->pos[EJE_CUERDA] = posicion_de(ejes.cuerda);
  b.e->pos[EJE_RAIL] = posicion_de(ejes.rail);
  tras_cambio(b.e);
}

void tablero_foto(FotoTablero* f) {
  if (!f) return;
  Bloqueo b;
  EstadoTablero* e = b.e;
  memset(f, 0, sizeof *f);
  if (!e) {
    for (int16_t& x : f->estado_forzado) x = -1;
    f->ejes = EjesGrua{0.5f, 0.5f, 0.5f};
    return;
  }
  f->datos = e->datos;
  f->control = e->control;
  f->estado = estado_visto(e);
  f->salidas = e->salidas;
  f->entradas = entradas_vistas(e);
  f->entradas_propias = e->entradas;
  f->forzadas_mascara = e->forzadas_mascara;
  f->forzadas_valor = e->forzadas_valor;
  for (int c = 0; c < 4; ++c) f->analogica[c] = analogica_vista(e, c);
  memcpy(f->estado_forzado, e->estado_forzado, sizeof f->estado_forzado);
  f->modelo_activo = e->modelo_activo != 0;
  f->ejes = ejes_de(e);
  f->ultimo_orden = e->orden;
}

void tablero_reloj_manual(bool activo) {
  Bloqueo b;
  if (!b.e || (b.e->reloj_manual != 0) == activo) return;
  b.e->reloj_manual = activo ? 1 : 0;
  if (activo) {
    b.e->reloj_manual_ns = 0;
    b.e->desfase_manual = reloj_tablero(b.e);
  }
  b.e->ultimo_ns = grua_ahora(b.e);
}

void tablero_avanzar_reloj(int32_t ms) {
  if (ms <= 0) return;
  Bloqueo b;
  if (!b.e || !b.e->reloj_manual) return;
  int64_t paso = static_cast<int64_t>(ms) * 1000000;
  if (__builtin_add_overflow(b.e->reloj_manual_ns, paso, &b.e->reloj_manual_ns))
    b.e->reloj_manual_ns = INT64_MAX;
  grua_avanzar(b.e);
}
