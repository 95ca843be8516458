// The simulated board: attaching to the board file, its lock, the registers as the board
// sees them, the inputs and analog channels, and the calls on the trace and change log.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "estado_tablero.h"
#include "memoria_compartida.h"
#include "sistema_traza.h"
#include "tablero.h"

namespace {

// ---- Attaching ----

std::mutex cerrojo_abrir;  // attach and detach within this process
std::atomic<EstadoTablero*> estado_global{nullptr};
std::atomic<bool> fallo_abrir{false};  // an attach failed: stop trying until asked again
MemoriaCompartida memoria{nullptr, 0};
char ruta_global[4096];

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

void preparar(void* base, size_t tam, bool nueva) {
  EstadoTablero* e = static_cast<EstadoTablero*>(base);
  if (!nueva && e->magia == TABLERO_MAGIA && e->version == TABLERO_VERSION && e->tamano == tam)
    return;
  // A new file, or one of another layout: a board at power-on, the crane model on.
  memset(base, 0, tam);
  e->version = TABLERO_VERSION;
  e->tamano = static_cast<uint32_t>(tam);
  e->modelo_activo = 1;
  encender(e);
  std::atomic_thread_fence(std::memory_order_release);
  e->magia = TABLERO_MAGIA;
}

bool abrir_con_cerrojo(const char* ruta) {
  char error[512] = "";
  char defecto[4096];
  if (!ruta || !*ruta) ruta = getenv("IO_SIM_FILE");
  if (!ruta || !*ruta) {
    if (!memoria_ruta_defecto(defecto, sizeof defecto, error, sizeof error)) {
      fprintf(stderr, "tablero: no board file: %s\n", error);
      fallo_abrir.store(true);
      return false;
    }
    ruta = defecto;
  }
  MemoriaCompartida m{nullptr, 0};
  if (!memoria_abrir(ruta, sizeof(EstadoTablero), preparar, &m, error, sizeof error)) {
    fprintf(stderr, "tablero: cannot use board file %s: %s\n", ruta, error);
    fallo_abrir.store(true);
    return false;
  }
  memoria = m;
  snprintf(ruta_global, sizeof ruta_global, "%s", ruta);
  fallo_abrir.store(false);
  estado_global.store(static_cast<EstadoTablero*>(m.base), std::memory_order_release);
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

// ---- The lock in the board file ----

inline void pausa_cpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void bloquear(EstadoTablero* e) {
  uint32_t yo = memoria_pid();
  uint32_t libre = 0;
  if (e->cerrojo.compare_exchange_strong(libre, yo, std::memory_order_acquire)) return;
  for (uint32_t vuelta = 1;; ++vuelta) {
    if (vuelta < 64)
      pausa_cpu();
    else
      memoria_ceder();
    uint32_t dueno = e->cerrojo.load(std::memory_order_relaxed);
    if (dueno == 0) {
      if (e->cerrojo.compare_exchange_weak(dueno, yo, std::memory_order_acquire)) return;
      continue;
    }
    // A process that died holding it would stop every board of the user: take it over.
    if ((vuelta & 1023) == 0 && dueno != yo && !memoria_proceso_vivo(dueno) &&
        e->cerrojo.compare_exchange_strong(dueno, yo, std::memory_order_acquire))
      return;
  }
}

void desbloquear(EstadoTablero* e) { e->cerrojo.store(0, std::memory_order_release); }

// Holds the board's lock for a scope; `avanzar`: with the crane advanced to now. The
// crane moves at a constant speed while the latch holds its byte, so it needs the clock
// only where the latch changes or its axes are looked at, not on every access.
struct Bloqueo {
  EstadoTablero* e;
  explicit Bloqueo(bool avanzar = true) : e(estado()) {
    if (!e) return;
    bloquear(e);
    if (avanzar) grua_avanzar(e);
  }
  ~Bloqueo() {
    if (e) desbloquear(e);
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
    if (ns < 0) ns = memoria_reloj_ns();
    return ns;
  }
  // After a write has had its effect: a change it made goes to the log (a run's access
  // is logged at its own time, read then).
  void cambio() {
    if (!traza_sencilla) cambio_comprobar(e, e->reloj_manual || en_racha ? -1 : reloj(), !en_racha);
  }
};

// After a board-side call changed something.
void tras_cambio(EstadoTablero* e) { cambio_comprobar(e, cambio_reloj(e), true); }

EjesGrua ejes_de(const EstadoTablero* e) {
  EjesGrua g;
  g.giro = static_cast<float>(static_cast<double>(e->pos[EJE_GIRO]) / RECORRIDO_NS);
  g.cuerda = static_cast<float>(static_cast<double>(e->pos[EJE_CUERDA]) / RECORRIDO_NS);
  g.rail = static_cast<float>(static_cast<double>(e->pos[EJE_RAIL]) / RECORRIDO_NS);
  return g;
}

int64_t posicion_de(float f) {
  if (!(f > 0.0f)) return 0;  // NaN too
  if (f >= 1.0f) return RECORRIDO_NS;
  return static_cast<int64_t>(static_cast<double>(f) * RECORRIDO_NS + 0.5);
}

}  // namespace

// ---- The board ----

uint8_t entradas_vistas(const EstadoTablero* e) {
  uint8_t b = e->entradas;
  if (e->modelo_activo) b = static_cast<uint8_t>((b & 0xC0) | grua_limites(e));
  return static_cast<uint8_t>((b & ~e->forzadas_mascara) | (e->forzadas_valor & e->forzadas_mascara));
}

uint8_t analogica_vista(const EstadoTablero* e, int canal) {  // canal 0..3
  if (canal == 0 && e->modelo_activo) return grua_angulo(e);
  return e->analogica[canal];
}

uint8_t estado_visto(const EstadoTablero* e) {
  int c = e->control & 0x0F;
  if (e->estado_forzado[c] >= 0) return static_cast<uint8_t>(e->estado_forzado[c]);
  uint8_t ent = entradas_vistas(e);
  switch (c) {
    case 3: return static_cast<uint8_t>((~ent & 0x0F) << 3);
    case 1: return static_cast<uint8_t>((~(ent >> 4) & 0x0F) << 3);
    case 2: return static_cast<uint8_t>((e->convertido & 0x0F) << 3);
    case 0: return static_cast<uint8_t>((e->convertido >> 4) << 3);
    default: return 0x78;
  }
}

bool tablero_abrir(const char* ruta) {
  std::lock_guard<std::mutex> g(cerrojo_abrir);
  if (estado_global.load()) cerrar_con_cerrojo();
  return abrir_con_cerrojo(ruta);
}

const char* tablero_ruta() { return estado_global.load(std::memory_order_acquire) ? ruta_global : ""; }

void tablero_cerrar() {
  std::lock_guard<std::mutex> g(cerrojo_abrir);
  cerrar_con_cerrojo();
  fallo_abrir.store(false);
}

void tablero_reiniciar() {
  Bloqueo b;
  if (b.e) encender(b.e);
}

void tablero_escribir(int32_t puerto, uint8_t valor) {
  Bloqueo b(false);
  EstadoTablero* e = b.e;
  if (!e) return;
  Anotacion anotacion(e, puerto, valor, true);
  // The crane's steps up to now go to the log before the change this write may make.
  if (!traza_sencilla && e->modelo_activo) grua_avanzar_a(e, e->reloj_manual ? e->reloj_manual_ns : anotacion.reloj());
  if (puerto == 888) {
    e->datos = valor;
    int c = e->control & 0x0F;
    if (c == 7) {
      if (e->salidas != valor) grua_avanzar(e);  // up to now with the old byte
      e->salidas = valor;
    } else if (c == 5) {
      e->mascara_analogica = valor;
    }
  } else if (puerto == 890) {
    e->control = valor;
    if ((valor & 0x0F) == 8) {
      grua_avanzar(e);
      e->convertido = convertir(e, e->mascara_analogica);
    }
  }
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
    e->forzadas_valor = static_cast<uint8_t>(valor ? (e->forzadas_valor | bit) : (e->forzadas_valor & ~bit));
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
  return b.e ? traza_copiar(b.e, destino, max, desde) : 0;
}

uint32_t tablero_ultimo_orden() {
  Bloqueo b(false);
  return b.e ? b.e->orden : 0;
}

void tablero_limpiar_traza() {
  Bloqueo b(false);
  if (!b.e) return;
  traza_vaciar(b.e);
  cambio_base(b.e);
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
  return b.e ? cambios_copiar(b.e, destino, max, desde) : 0;
}

uint32_t tablero_ultimo_cambio() {
  Bloqueo b;
  return b.e ? b.e->cambio_numero : 0;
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
    b.e->desfase_manual = memoria_reloj_ns();
  }
  b.e->ultimo_ns = grua_ahora(b.e);
}

void tablero_avanzar_reloj(int32_t ms) {
  if (ms <= 0) return;
  Bloqueo b;
  if (!b.e || !b.e->reloj_manual) return;
  b.e->reloj_manual_ns += static_cast<int64_t>(ms) * 1000000;
  grua_avanzar(b.e);
}
