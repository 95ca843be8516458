// SPDX-License-Identifier: MIT
// The plain C interface of the simulated board (tablero_c.h) over tablero.h: the board's
// own types turned into 32-bit integers and floats, bounds checked here so that a client
// in another language cannot hand the board a value it would silently narrow.
#include "tablero_c.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>  // after <cstring>: mingw-w64's inline stat helpers use memset

#include "tablero.h"
#include "texto_io.h"

static_assert(sizeof(SimuladoAcceso) == 56, "the record's layout is part of the interface");

namespace {

constexpr int64_t NS_POR_SEG = 1000000000;

void partir_ns(int64_t ns, int32_t* seg, int32_t* nseg) {
  if (ns < 0) ns = 0;
  *seg = static_cast<int32_t>(ns / NS_POR_SEG);
  *nseg = static_cast<int32_t>(ns % NS_POR_SEG);
}

bool es_byte(int32_t v) { return v >= 0 && v <= 255; }

// A file that is there must already be a board file (it starts with the board's magic
// word, "IOTB" in the file) or be empty: a path mistyped onto someone's own file is refused
// here, before the board could take the file over.
bool puede_ser_tablero(const char* ruta) {
  struct stat st;
  if (stat(ruta, &st) != 0) return true;  // missing: the board creates it
  if (!S_ISREG(st.st_mode)) {
    std::fprintf(stderr, _("io: %s is not a regular file; not used\n"), ruta);
    return false;
  }
  if (st.st_size == 0) return true;
  char cabecera[4] = {0, 0, 0, 0};
  FILE* f = std::fopen(ruta, "rb");
  if (!f) return true;  // the board says why it cannot open it
  size_t n = std::fread(cabecera, 1, sizeof cabecera, f);
  std::fclose(f);
  if (n == sizeof cabecera && std::memcmp(cabecera, "IOTB", 4) == 0) return true;
  std::fprintf(stderr, _("io: %s is not a board file; left as it is\n"), ruta);
  return false;
}

// Records copied per call into the board's own type: the board holds its lock for one
// copy, so a large request is taken in pieces of this size.
constexpr uint32_t TROZO = 256;

}  // namespace

extern "C" {

SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_version(void) { return SIMULADO_VERSION; }

SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_tam_acceso(void) {
  return static_cast<int32_t>(sizeof(SimuladoAcceso));
}

SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_abrir(const char* ruta) {
  if (!ruta || !*ruta) ruta = std::getenv("IO_SIM_FILE");
  if (ruta && *ruta && !puede_ser_tablero(ruta)) return 0;
  return tablero_abrir(ruta && *ruta ? ruta : nullptr) ? 1 : 0;
}

SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_ruta(char* destino, int32_t tam) {
  const char* r = tablero_ruta();
  size_t n = std::strlen(r);
  if (destino && tam > 0 && n < static_cast<size_t>(tam)) std::memcpy(destino, r, n + 1);
  return static_cast<int32_t>(n);
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_cerrar(void) { tablero_cerrar(); }
SIMULADO_EXPORTA void SIMULADO_CALL simulado_reiniciar(void) { tablero_reiniciar(); }
SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_salidas(void) { return tablero_salidas(); }
SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_entradas(void) { return tablero_entradas(); }

SIMULADO_EXPORTA void SIMULADO_CALL simulado_poner_entradas(int32_t byte) {
  if (es_byte(byte)) tablero_poner_entradas(static_cast<uint8_t>(byte));
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_poner_entrada(int32_t n, int32_t activa) {
  if (activa == 0 || activa == 1) tablero_poner_entrada(n, activa == 1);
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_forzar_entrada(int32_t n, int32_t valor) {
  if (valor >= -1 && valor <= 1) tablero_forzar_entrada(n, valor);
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_forzar_estado(int32_t control, int32_t valor) {
  if (valor == -1 || es_byte(valor)) tablero_forzar_estado(control, valor);
}

SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_analogica(int32_t canal) {
  return tablero_analogica(canal);
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_poner_analogica(int32_t canal, int32_t valor) {
  if (es_byte(valor)) tablero_poner_analogica(canal, static_cast<uint8_t>(valor));
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_modelo(int32_t activo) {
  if (activo == 0 || activo == 1) tablero_modelo(activo == 1);
}

SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_modelo_activo(void) {
  return tablero_modelo_activo() ? 1 : 0;
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_ejes(float ejes[3]) {
  if (!ejes) return;
  EjesGrua g = tablero_ejes();
  ejes[0] = g.giro;
  ejes[1] = g.cuerda;
  ejes[2] = g.rail;
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_poner_ejes(float giro, float cuerda, float rail) {
  tablero_poner_ejes(EjesGrua{giro, cuerda, rail});  // clamped (NaN to 0) by the board
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_reloj_manual(int32_t activo) {
  if (activo == 0 || activo == 1) tablero_reloj_manual(activo == 1);
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_avanzar_reloj(int32_t ms) {
  tablero_avanzar_reloj(ms);
}

SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_traza(SimuladoAcceso* destino, int32_t max,
                                                      uint32_t desde) {
  if (!destino || max <= 0) return 0;
  AccesoPuerto trozo[TROZO];
  int32_t total = 0;
  while (total < max) {
    uint32_t pedir = static_cast<uint32_t>(max - total);
    if (pedir > TROZO) pedir = TROZO;
    uint32_t n = tablero_traza(trozo, pedir, desde);
    for (uint32_t i = 0; i < n; ++i) {
      const AccesoPuerto& a = trozo[i];
      SimuladoAcceso& s = destino[total + static_cast<int32_t>(i)];
      s.orden = a.orden;
      s.puerto = a.puerto;
      s.valor = a.valor;
      s.escritura = a.escritura ? 1 : 0;
      s.pid = static_cast<int32_t>(a.pid);
      s.repeticiones = a.repeticiones > 0x7FFFFFFFu ? 0x7FFFFFFF
                                                    : static_cast<int32_t>(a.repeticiones);
      partir_ns(a.ns, &s.seg, &s.nseg);
      partir_ns(a.ns_ultimo, &s.seg_ultimo, &s.nseg_ultimo);
      std::memcpy(s.proceso, a.proceso, sizeof s.proceso);
      s.proceso[sizeof s.proceso - 1] = 0;
      desde = a.orden;
    }
    total += static_cast<int32_t>(n);
    if (n < pedir) break;
  }
  return total;
}

SIMULADO_EXPORTA uint32_t SIMULADO_CALL simulado_ultimo_orden(void) {
  return tablero_ultimo_orden();
}
SIMULADO_EXPORTA void SIMULADO_CALL simulado_limpiar_traza(void) { tablero_limpiar_traza(); }

SIMULADO_EXPORTA void SIMULADO_CALL simulado_rachas(int32_t activas) {
  if (activas == 0 || activas == 1) tablero_rachas(activas == 1);
}

SIMULADO_EXPORTA int32_t SIMULADO_CALL simulado_rachas_activas(void) {
  return tablero_rachas_activas() ? 1 : 0;
}

SIMULADO_EXPORTA void SIMULADO_CALL simulado_ahora(int32_t* seg, int32_t* nseg) {
  if (seg && nseg) partir_ns(tablero_ahora_ns(), seg, nseg);
}

SIMULADO_EXPORTA uint32_t SIMULADO_CALL simulado_esperar_cambio(uint32_t desde, int32_t ms) {
  return tablero_esperar_cambio(desde, ms);
}

}  // extern "C"
