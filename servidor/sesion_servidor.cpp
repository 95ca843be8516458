// SPDX-License-Identifier: MIT
#include "sesion_servidor.h"

#include <climits>
#include <cstring>

namespace {

enum : uint8_t { F_ANUNCIADA = 0, F_ACEPTADA = 1, F_TERMINANDO = 2, F_CERRADA = 3 };

constexpr int32_t HOLGURA = 2 * FLUJO_MAX_TRAMA;  // room one byte's answers may need
constexpr int32_t PUERTO_BASE = 888;

void poner(SesionServidor* s, uint8_t tipo, const uint8_t* datos, uint8_t len) {
  // sesion_recibir only feeds a byte with HOLGURA free, so this always fits; a frame that
  // would not is dropped rather than overrun the buffer.
  if (s->n_salida + 4 + len > SESION_SALIDA) return;
  s->n_salida += flujo_armar(s->salida + s->n_salida, tipo, datos, len);
}

void poner_error(SesionServidor* s, uint8_t codigo, uint8_t tipo) {
  uint8_t d[2] = {codigo, tipo};
  poner(s, FLUJO_ERROR, d, 2);
}

// The board's ANUNCIO frame into out; its length.
int32_t armar_anuncio(const TableroServido* t, uint8_t* out) {
  FlujoAnuncio a = {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR, t->clase,
                    t->max_operaciones,  FLUJO_MAX_DATOS,     0,
                    t->banderas,         t->revision};
  uint8_t d[FLUJO_ANUNCIO_LARGO];
  flujo_anuncio_armar(&a, d);
  return flujo_armar(out, FLUJO_ANUNCIO, d, FLUJO_ANUNCIO_LARGO);
}

void anunciar(SesionServidor* s, int64_t ahora) {
  if (s->n_salida + FLUJO_MAX_TRAMA <= SESION_SALIDA)
    s->n_salida += armar_anuncio(s->tablero, s->salida + s->n_salida);
  s->anunciado_ns = ahora;
}

bool tablero_libre_para(const SesionServidor* s) {
  return s->tablero->retenido_por == nullptr || s->tablero->retenido_por == s;
}

void salir_de_cola(SesionServidor* s) {
  TableroServido* t = s->tablero;
  for (int32_t i = 0; i < t->n_cola; ++i)
    if (t->cola[i] == s) {
      std::memmove(t->cola + i, t->cola + i + 1, (t->n_cola - i - 1) * sizeof t->cola[0]);
      --t->n_cola;
      return;
    }
}

// Whether this session's message may have the board now. A free board goes to the first
// session that waits for it; one that finds it taken, or others waiting before it, queues
// behind them: turns go round, whoever keeps sending.
bool turno_de(SesionServidor* s) {
  TableroServido* t = s->tablero;
  if (t->retenido_por == s) return true;
  bool primera = t->n_cola == 0 || t->cola[0] == s;
  if (t->retenido_por == nullptr && primera) {
    salir_de_cola(s);
    return true;
  }
  bool en_cola = false;
  for (int32_t i = 0; i < t->n_cola && !en_cola; ++i) en_cola = t->cola[i] == s;
  if (!en_cola && t->n_cola < TABLERO_COLA) t->cola[t->n_cola++] = s;
  // A full queue: this one waits outside it, for a free board with nobody queued.
  return false;
}

void retener(SesionServidor* s, int64_t ahora) {
  if (s->retiene) return;
  s->retiene = true;
  s->tablero->retenido_por = s;
  s->retenido_desde_ns = ahora;
  if (s->tablero->io->retener) s->tablero->io->retener();
}

void soltar(SesionServidor* s) {
  if (!s->retiene) return;
  s->retiene = false;
  if (s->tablero->retenido_por == s) s->tablero->retenido_por = nullptr;
  if (s->tablero->io->soltar) s->tablero->io->soltar();
}

void escribir(SesionServidor* s, uint8_t reg, uint8_t valor) {
  s->tablero->io->escribir(PUERTO_BASE + reg, valor);
  ++s->cuentas.escrituras;
}

uint8_t leer(SesionServidor* s, uint8_t reg) {
  ++s->cuentas.lecturas;
  return s->tablero->io->leer(PUERTO_BASE + reg);
}

// Outputs off through the board's own output sequence, as one held sequence. The board
// must be free for this session.
void apagar(SesionServidor* s, int64_t ahora) {
  bool propia = !s->retiene;
  if (propia) retener(s, ahora);
  escribir(s, FLUJO_REG_CONTROL, 7);
  escribir(s, FLUJO_REG_DATOS, 0);
  if (propia) soltar(s);
  ++s->cuentas.seguridad;
  s->seguridad_pendiente = false;
  s->seguridad_hecha = true;
}

void seguridad_si_puede(SesionServidor* s, int64_t ahora) {
  if (s->seguridad_pendiente && tablero_libre_para(s)) apagar(s, ahora);
}

// The session ends by itself: ADIOS `motivo` (unless the client said it), the fail-safe,
// the hold let go. What is queued is still sent.
void terminar(SesionServidor* s, FinSesion fin, int32_t motivo, int64_t ahora) {
  if (s->fase >= F_TERMINANDO) return;
  if (motivo >= 0) {
    uint8_t d = static_cast<uint8_t>(motivo);
    poner(s, FLUJO_ADIOS, &d, 1);
  }
  if (s->fase == F_ACEPTADA) --s->tablero->sesiones;
  s->fase = F_TERMINANDO;
  s->fin = fin;
  s->pendiente = false;  // a batch cut by the end stops here, as on a program's end
  s->p_empezado = false;
  s->lote_abierto = false;
  s->n_guardadas = 0;
  s->p_esperando = false;
  salir_de_cola(s);
  if (s->seguridad_ns > 0) s->seguridad_pendiente = true;
  seguridad_si_puede(s, ahora);
  soltar(s);
}

void mala(SesionServidor* s, uint8_t codigo, uint8_t tipo, int64_t ahora) {
  ++s->cuentas.malas;
  poner_error(s, codigo, tipo);
  if (++s->malas_seguidas > FLUJO_MAX_MALAS) terminar(s, FIN_ERRORES, FLUJO_ADIOS_ERRORES, ahora);
}

// A whole frame that is right for its type: the client is alive. Only these feed the
// fail-safe; garbage and bad frames from a noisy line never keep the outputs on.
void vida(SesionServidor* s, int64_t ahora) {
  ++s->cuentas.buenas;
  s->ultima_vida_ns = ahora;
  s->seguridad_hecha = false;
}

// The data length a client's message must have; -1 for a type a server does not take.
int32_t largo_de(uint8_t tipo) {
  switch (tipo) {
    case FLUJO_HOLA: return FLUJO_HOLA_LARGO;
    case FLUJO_PING: return 1;
    case FLUJO_ESCRIBIR: return 2;
    case FLUJO_LEER: return 2;
    case FLUJO_RETENER: return 0;
    case FLUJO_SOLTAR: return 0;
    case FLUJO_ERROR: return 2;
    case FLUJO_ADIOS: return 1;
    case FLUJO_LOTE:
    case FLUJO_LOTE_SIGUE: return 0;  // checked on their own
    default: return -1;
  }
}

bool op_valida(uint8_t op) {
  return op <= FLUJO_REG_CONTROL ||
         (op >= FLUJO_OP_LEER && op <= FLUJO_OP_LEER + FLUJO_REG_CONTROL) || op == FLUJO_OP_PAUSA;
}

// Carries the pending batch on from p_indice; stops at a pause that has not run out.
// The board is held by this session throughout.
void seguir_lote(SesionServidor* s, int64_t ahora) {
  int32_t pares = (s->p_len - 1) / 2;
  while (s->p_indice < pares) {
    uint8_t op = s->p_datos[1 + 2 * s->p_indice], valor = s->p_datos[2 + 2 * s->p_indice];
    if (op == FLUJO_OP_PAUSA) {
      if (s->p_hasta_ns == 0 && valor > 0) {
        s->p_hasta_ns = ahora + static_cast<int64_t>(valor) * 1000000;
        return;
      }
      if (s->p_hasta_ns != 0 && ahora < s->p_hasta_ns) return;
      s->p_hasta_ns = 0;
    } else if (op >= FLUJO_OP_LEER) {
      s->p_leidos[s->p_lecturas++] = leer(s, op - FLUJO_OP_LEER);
    } else {
      escribir(s, op, valor);
    }
    ++s->p_indice;
  }
  s->pendiente = false;
  s->p_empezado = false;
  // The time its own batch took (its pauses) is not the client's silence.
  s->ultima_vida_ns = ahora;
  if (s->p_tipo == FLUJO_LOTE_SIGUE) {  // goes on in the next frame, the board kept
    s->lote_abierto = true;
    s->n_guardadas = s->p_lecturas;
    return;
  }
  if (s->p_lecturas > 0) {
    uint8_t d[1 + FLUJO_MAX_LECTURAS];
    d[0] = s->p_datos[0];
    std::memcpy(d + 1, s->p_leidos, s->p_lecturas);
    poner(s, FLUJO_RESULTADO, d, static_cast<uint8_t>(1 + s->p_lecturas));
  }
  s->lote_abierto = false;
  s->n_guardadas = 0;
  if (s->p_retencion_propia) soltar(s);
}

// Any other message ends a batch left open: its kept reads go unanswered (a client drains
// with PING after a garbled frame, then sends the whole batch again).
void cerrar_lote_abierto(SesionServidor* s) {
  if (!s->lote_abierto) return;
  s->lote_abierto = false;
  s->n_guardadas = 0;
  if (s->p_retencion_propia) soltar(s);
}

void iniciar_lote(SesionServidor* s, int64_t ahora) {
  if (!s->lote_abierto) s->p_retencion_propia = !s->retiene;
  retener(s, ahora);
  s->p_empezado = true;
  s->p_indice = 0;
  const uint8_t antes = s->lote_abierto ? s->n_guardadas : 0;
  s->p_lecturas = antes;
  s->p_hasta_ns = 0;
  // A board that takes a whole sequence in one call (a board at the end of another
  // stream, the bridge) gets it so, in one round trip of its own; one with a pause goes
  // access by access, so that the pause does not stop this thread.
  const BackendIO* io = s->tablero->io;
  int32_t pares = (s->p_len - 1) / 2;
  bool pausa = false;
  for (int32_t i = 0; i < pares; ++i) pausa |= s->p_datos[1 + 2 * i] == FLUJO_OP_PAUSA;
  if (io->lote && !pausa) {
    int32_t leidos = io->lote(s->p_datos + 1, pares, s->p_leidos + antes);
    for (int32_t i = 0; i < pares; ++i) {
      if (s->p_datos[1 + 2 * i] >= FLUJO_OP_LEER)
        ++s->cuentas.lecturas;
      else
        ++s->cuentas.escrituras;
    }
    // Never more than the batch asked for; a board that failed reads as absent.
    int32_t pedidas = 0;
    for (int32_t i = 0; i < pares; ++i) pedidas += s->p_datos[1 + 2 * i] >= FLUJO_OP_LEER;
    if (leidos != pedidas)
      for (int32_t i = 0; i < pedidas; ++i) s->p_leidos[antes + i] = 0xFF;
    s->p_lecturas = static_cast<uint8_t>(antes + pedidas);
    s->p_indice = static_cast<uint8_t>(pares);
  }
  seguir_lote(s, ahora);
}

// A whole, valid board message, in the session, with the board free for it.
void hacer(SesionServidor* s, int64_t ahora) {
  const uint8_t* d = s->p_datos;
  s->pendiente = false;
  if (s->p_tipo != FLUJO_LOTE && s->p_tipo != FLUJO_LOTE_SIGUE) cerrar_lote_abierto(s);
  switch (s->p_tipo) {
    case FLUJO_PING: poner(s, FLUJO_PONG, d, 1); break;
    case FLUJO_ESCRIBIR: escribir(s, d[0], d[1]); break;
    case FLUJO_LEER: {
      uint8_t r[2] = {d[0], leer(s, d[1])};
      poner(s, FLUJO_VALOR, r, 2);
      break;
    }
    case FLUJO_RETENER: retener(s, ahora); break;
    case FLUJO_SOLTAR: soltar(s); break;
    case FLUJO_LOTE:
    case FLUJO_LOTE_SIGUE:
      s->pendiente = true;
      iniciar_lote(s, ahora);
      break;
    default: break;
  }
}

// Runs the pending message if the board is free for it; true when it is done.
bool intentar(SesionServidor* s, int64_t ahora) {
  if (!s->pendiente) return true;
  if (s->p_empezado) {  // a batch in a pause: only time carries it on
    seguir_lote(s, ahora);
    return !s->pendiente;
  }
  bool sin_tablero = s->p_tipo == FLUJO_PING || s->p_tipo == FLUJO_SOLTAR;
  if (!sin_tablero && !turno_de(s)) {
    s->p_esperando = true;
    return false;
  }
  // Waiting behind another's hold is not silence: the fail-safe counts from here.
  if (s->p_esperando) s->ultima_vida_ns = ahora;
  s->p_esperando = false;
  hacer(s, ahora);
  return !s->pendiente;
}

void hola(SesionServidor* s, const FlujoReceptor* r, int64_t ahora) {
  cerrar_lote_abierto(s);
  if (s->fase == F_ACEPTADA) {  // a second HOLA: the same answer, its fail-safe time
  } else if (r->datos[0] != FLUJO_VERSION_MAYOR) {
    poner_error(s, FLUJO_ERR_VERSION, FLUJO_HOLA);
    ++s->cuentas.malas;
    terminar(s, FIN_VERSION, FLUJO_ADIOS_VERSION, ahora);
    return;
  } else if (s->tablero->sesiones >= s->tablero->max_sesiones) {
    terminar(s, FIN_OCUPADO, FLUJO_ADIOS_OCUPADO, ahora);
    return;
  } else {
    ++s->tablero->sesiones;
    s->fase = F_ACEPTADA;
  }
  s->mayor = FLUJO_VERSION_MAYOR;
  s->menor = r->datos[1] < FLUJO_VERSION_MENOR ? r->datos[1]
                                               : static_cast<uint8_t>(FLUJO_VERSION_MENOR);
  s->seguridad_ns = (s->tablero->banderas & FLUJO_ANUNCIO_SEGURIDAD)
                        ? static_cast<int64_t>(r->datos[3]) * 100000000
                        : 0;
  // 1.1: no bound on the bytes in flight: the stream itself holds back a client that
  // sends faster than it is served (this session stops reading).
  uint8_t d[FLUJO_ACEPTADO_LARGO_11] = {s->mayor, s->menor, 0, 0, 0};  // no HOLA flag taken
  poner(s, FLUJO_ACEPTADO, d, s->menor >= 1 ? FLUJO_ACEPTADO_LARGO_11 : FLUJO_ACEPTADO_LARGO);
}

// One valid frame from the receiver.
void trama(SesionServidor* s, const FlujoReceptor* r, int64_t ahora) {
  int32_t largo = largo_de(r->tipo);
  if (largo < 0) {
    mala(s, FLUJO_ERR_TIPO, r->tipo, ahora);
    return;
  }
  const bool es_lote = r->tipo == FLUJO_LOTE || r->tipo == FLUJO_LOTE_SIGUE;
  bool largo_bien = es_lote ? r->len >= 3 && (r->len & 1) &&
                                  (r->len - 1) / 2 <= s->tablero->max_operaciones
                            : r->len == largo;
  if (largo_bien && es_lote) {  // the whole batch's answer must fit one RESULTADO
    int32_t lecturas = s->lote_abierto ? s->n_guardadas : 0;
    for (int32_t i = 1; i < r->len; i += 2)
      lecturas += r->datos[i] >= FLUJO_OP_LEER && r->datos[i] < FLUJO_OP_PAUSA;
    largo_bien = lecturas <= FLUJO_MAX_LECTURAS;
  }
  if (!largo_bien) {
    mala(s, FLUJO_ERR_LONGITUD, r->tipo, ahora);
    return;
  }
  if (r->tipo == FLUJO_ERROR) {  // never answered
    s->malas_seguidas = 0;
    vida(s, ahora);
    return;
  }
  if (r->tipo == FLUJO_ADIOS) {
    vida(s, ahora);
    terminar(s, FIN_ADIOS, -1, ahora);
    return;
  }
  if (r->tipo == FLUJO_HOLA) {
    vida(s, ahora);
    s->malas_seguidas = 0;
    hola(s, r, ahora);
    return;
  }
  if (s->fase != F_ACEPTADA) {
    mala(s, FLUJO_ERR_SIN_HOLA, r->tipo, ahora);
    return;
  }
  // Registers and operations checked before anything is done.
  if ((r->tipo == FLUJO_ESCRIBIR && r->datos[0] > FLUJO_REG_CONTROL) ||
      (r->tipo == FLUJO_LEER && r->datos[1] > FLUJO_REG_CONTROL)) {
    mala(s, FLUJO_ERR_OPERACION, r->tipo, ahora);
    return;
  }
  if (es_lote)
    for (int32_t i = 1; i < r->len; i += 2)
      if (!op_valida(r->datos[i])) {
        mala(s, FLUJO_ERR_OPERACION, r->tipo, ahora);
        return;
      }
  vida(s, ahora);
  s->malas_seguidas = 0;
  s->pendiente = true;
  s->p_empezado = false;
  s->p_tipo = r->tipo;
  s->p_len = r->len;
  std::memcpy(s->p_datos, r->datos, r->len);
  intentar(s, ahora);
}

// What the receiver held past a bad frame's SYNC goes to the front of resto, to be fed
// again. held + resto never exceeds one frame: a byte moves from resto to the receiver,
// and only a byte from outside (taken with resto empty) adds one.
void resincronizar(SesionServidor* s) {
  uint8_t guardados[FLUJO_MAX_TRAMA];
  uint8_t k = flujo_receptor_resincronizar(&s->rx, guardados);
  if (k + s->n_resto > FLUJO_MAX_TRAMA)
    k = static_cast<uint8_t>(FLUJO_MAX_TRAMA - s->n_resto);  // never
  std::memmove(s->resto + k, s->resto, s->n_resto);
  std::memcpy(s->resto, guardados, k);
  s->n_resto = static_cast<uint8_t>(s->n_resto + k);
}

// One byte through the receiver.
void byte(SesionServidor* s, uint8_t b, int64_t ahora) {
  bool cazando = s->rx.n == 0;
  int e = flujo_receptor_byte(&s->rx, b);
  if (e == FLUJO_TRAMA) {
    s->basura_seguida = 0;
    trama(s, &s->rx, ahora);
  } else if (e == FLUJO_MALA) {
    uint8_t tipo = s->rx.buf[1], error = s->rx.error;
    resincronizar(s);
    mala(s, error, tipo, ahora);
  } else if (cazando && b != FLUJO_SYNC) {
    if (++s->basura_seguida > FLUJO_MAX_BASURA)
      terminar(s, FIN_ERRORES, FLUJO_ADIOS_ERRORES, ahora);
  }
}

// A 1.1 client whose message waits behind another session's hold hears so at once and
// then every FLUJO_RETENIDO_CADA_MS: it waits on instead of taking the board for gone.
void avisar_espera(SesionServidor* s, int64_t ahora) {
  if (s->menor < 1 || s->p_empezado) return;  // a batch in its own pause is not a wait
  if (s->retenido_dicho_ns != 0 &&
      ahora - s->retenido_dicho_ns < FLUJO_RETENIDO_CADA_MS * 1000000LL)
    return;
  if (s->n_salida > SESION_SALIDA - HOLGURA) return;
  poner(s, FLUJO_RETENIDO, nullptr, 0);
  s->retenido_dicho_ns = ahora;
}

// A hold past the board's limit is let go between two messages (a batch under way is not
// cut): checked before each one, so that a holder that keeps batches coming cannot carry
// its hold past the limit from one batch into the next.
void vencer_retencion(SesionServidor* s, int64_t ahora) {
  const TableroServido* t = s->tablero;
  if (s->retiene && !s->p_empezado && t->plazo_retencion_ns > 0 &&
      ahora - s->retenido_desde_ns >= t->plazo_retencion_ns)
    soltar(s);
}

// Feeds resto, then the caller's bytes, while the session can go on.
int32_t alimentar(SesionServidor* s, const uint8_t* datos, int32_t n, int64_t ahora) {
  int32_t tomados = 0;
  for (;;) {
    if (s->fase >= F_TERMINANDO) return n;  // what comes after the end is dropped
    if (s->fase == F_ACEPTADA) vencer_retencion(s, ahora);
    if (s->pendiente && !intentar(s, ahora)) {
      avisar_espera(s, ahora);
      return tomados;
    }
    s->retenido_dicho_ns = 0;
    if (s->n_salida > SESION_SALIDA - HOLGURA) return tomados;
    if (s->n_resto > 0) {
      uint8_t b = s->resto[0];
      std::memmove(s->resto, s->resto + 1, --s->n_resto);
      byte(s, b, ahora);
      continue;
    }
    if (tomados >= n) return tomados;
    s->ultimo_byte_ns = ahora;
    byte(s, datos[tomados++], ahora);
  }
}

}  // namespace

int32_t servidor_ocupado(const TableroServido* t, uint8_t* out) {
  int32_t n = armar_anuncio(t, out);
  const uint8_t motivo = FLUJO_ADIOS_OCUPADO;
  return n + flujo_armar(out + n, FLUJO_ADIOS, &motivo, 1);
}

void servidor_tablero_limite(TableroServido* t, int32_t max_sesiones) {
  t->max_sesiones = max_sesiones < 1 ? 1 : max_sesiones;
  t->banderas = static_cast<uint8_t>((t->banderas & ~FLUJO_ANUNCIO_VARIOS) |
                                     (t->max_sesiones > 1 ? FLUJO_ANUNCIO_VARIOS : 0));
}

void servidor_tablero_seguridad(TableroServido* t, bool ofrecer) {
  t->banderas = static_cast<uint8_t>((t->banderas & ~FLUJO_ANUNCIO_SEGURIDAD) |
                                     (ofrecer ? FLUJO_ANUNCIO_SEGURIDAD : 0));
}

void servidor_tablero_iniciar(TableroServido* t, const BackendIO* io, uint8_t clase) {
  std::memset(t, 0, sizeof *t);
  t->io = io;
  t->clase = clase;
  t->max_operaciones = FLUJO_MAX_OPERACIONES;
  t->plazo_trama_ns = FLUJO_TRAMA_SOCKET_MS * 1000000LL;
  t->plazo_hola_ns = FLUJO_HOLA_SOCKET_MS * 1000000LL;
  t->plazo_retencion_ns = FLUJO_RETENCION_MAX_MS * 1000000LL;
  servidor_tablero_limite(t, 8);
  servidor_tablero_seguridad(t, true);
}

void sesion_iniciar(SesionServidor* s, TableroServido* t, int64_t ahora) {
  std::memset(s, 0, sizeof *s);
  s->tablero = t;
  flujo_receptor_iniciar(&s->rx);
  s->inicio_ns = s->ultimo_byte_ns = s->ultima_vida_ns = ahora;
  anunciar(s, ahora);
}

int32_t sesion_recibir(SesionServidor* s, const uint8_t* datos, int32_t n, int64_t ahora) {
  if (s->fase == F_CERRADA) {
    seguridad_si_puede(s, ahora);
    return n;
  }
  int32_t k = alimentar(s, datos, n < 0 ? 0 : n, ahora);
  seguridad_si_puede(s, ahora);
  return k;
}

int32_t sesion_dar(SesionServidor* s, uint8_t* entrada, int32_t* n, int64_t ahora) {
  int32_t k = sesion_recibir(s, entrada, *n, ahora);
  if (k > 0 && k < *n) std::memmove(entrada, entrada + k, static_cast<size_t>(*n - k));
  *n -= k > *n ? *n : k;
  return k;
}

void sesion_tiempo(SesionServidor* s, int64_t ahora) {
  TableroServido* t = s->tablero;
  if (s->fase <= F_ACEPTADA) {
    // A frame cut by silence: reported, and hunted on from the byte after its SYNC; what
    // the bytes it held leave unfinished is cut by the same silence (rule 5).
    bool cortar = s->rx.n > 0 && ahora - s->ultimo_byte_ns >= t->plazo_trama_ns;
    while (cortar) {
      uint8_t tipo = s->rx.n > 1 ? s->rx.buf[1] : 0;
      resincronizar(s);
      s->rx.error = FLUJO_ERR_INCOMPLETA;
      mala(s, FLUJO_ERR_INCOMPLETA, tipo, ahora);
      alimentar(s, nullptr, 0, ahora);
      // Fed whole (not waiting for the board or for room in the output): cut again.
      cortar = s->rx.n > 0 && s->n_resto == 0 && !s->pendiente && s->fase <= F_ACEPTADA;
    }
    if (s->fase == F_ANUNCIADA) {
      if (t->plazo_hola_ns > 0 && ahora - s->inicio_ns >= t->plazo_hola_ns)
        terminar(s, FIN_SILENCIO, FLUJO_ADIOS_SILENCIO, ahora);
      else if (t->repetir_anuncio_ns > 0 && ahora - s->anunciado_ns >= t->repetir_anuncio_ns &&
               s->n_salida <= SESION_SALIDA - HOLGURA)
        anunciar(s, ahora);
    }
  }
  if (s->fase == F_ACEPTADA) {
    vencer_retencion(s, ahora);
    if (s->p_esperando) s->ultima_vida_ns = ahora;  // alive, waiting for the board
    if (s->seguridad_ns > 0 && !s->seguridad_hecha && !s->p_empezado &&
        ahora - s->ultima_vida_ns >= s->seguridad_ns) {
      s->seguridad_pendiente = true;
      // A silent holder loses its hold with its outputs: the others are not kept out by
      // a program that is gone.
      seguridad_si_puede(s, ahora);
      soltar(s);
    }
  }
  sesion_recibir(s, nullptr, 0, ahora);  // a pause ended, a frame held to feed again
}

int64_t sesion_plazo(const SesionServidor* s) {
  const TableroServido* t = s->tablero;
  int64_t p = INT64_MAX;
  auto antes = [&p](int64_t v) {
    if (v < p) p = v;
  };
  if (s->fase > F_ACEPTADA) return p;
  if (s->rx.n > 0) antes(s->ultimo_byte_ns + t->plazo_trama_ns);
  if (s->pendiente && s->p_hasta_ns != 0) antes(s->p_hasta_ns);  // a batch's pause
  if (s->fase == F_ANUNCIADA) {
    if (t->plazo_hola_ns > 0) antes(s->inicio_ns + t->plazo_hola_ns);
    if (t->repetir_anuncio_ns > 0) antes(s->anunciado_ns + t->repetir_anuncio_ns);
  } else {
    if (s->retiene && t->plazo_retencion_ns > 0 && !s->p_empezado)
      antes(s->retenido_desde_ns + t->plazo_retencion_ns);
    if (s->seguridad_ns > 0 && !s->seguridad_hecha && !s->seguridad_pendiente && !s->p_esperando)
      antes(s->ultima_vida_ns + s->seguridad_ns);
    if (s->retenido_dicho_ns != 0) antes(s->retenido_dicho_ns + FLUJO_RETENIDO_CADA_MS * 1000000LL);
  }
  return p;
}

const uint8_t* sesion_salida(const SesionServidor* s, int32_t* n) {
  *n = s->n_salida;
  return s->salida;
}

void sesion_enviado(SesionServidor* s, int32_t n) {
  if (n <= 0) return;
  if (n > s->n_salida) n = s->n_salida;
  std::memmove(s->salida, s->salida + n, s->n_salida - n);
  s->n_salida -= n;
}

bool sesion_terminada(const SesionServidor* s) { return s->fase >= F_TERMINANDO; }

void sesion_cerrar(SesionServidor* s, int64_t ahora) {
  if (s->fase < F_TERMINANDO) terminar(s, FIN_CERRADO, -1, ahora);
  s->fase = F_CERRADA;
  s->n_salida = 0;
  salir_de_cola(s);
  seguridad_si_puede(s, ahora);
}

bool sesion_liberable(const SesionServidor* s) {
  return s->fase == F_CERRADA && !s->seguridad_pendiente && !s->retiene;
}

bool sesion_sin_hola(const SesionServidor* s) { return s->fase == F_ANUNCIADA; }

bool sesion_espera_tablero(const SesionServidor* s) {
  return (s->pendiente || s->seguridad_pendiente) && !tablero_libre_para(s);
}

FinSesion sesion_fin(const SesionServidor* s) { return static_cast<FinSesion>(s->fin); }
