// SPDX-License-Identifier: MIT
// The stream client's session: announcement, HOLA, the board messages, the hold pair, the
// batch, the keep-alive, and a board that is not there after any failure.
#include "cliente_flujo.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "aviso.h"
#include "protocolo_flujo.h"
#include "texto_io.h"
#include "transporte_flujo.h"

namespace {

enum Estado {
  SIN_ELEGIR,  // nothing picked: absent, silently
  ELEGIDO,     // picked: the next access opens the session
  ABIERTO,     // session accepted
  AUSENTE,     // failed, said once: absent
  HIJO,        // a child after fork, on a stream that is its parent's: said at first use
  CERRADO,     // ended at unload: absent, silently
  REINICIADO   // the bridge was reset (its outputs off), said once: the next access greets it again
};

enum : int32_t {
  DATOS = 888,
  ANUNCIO_MS = FLUJO_ESPERA_ANUNCIO_MS,
  ANUNCIO_SERIE_MS = FLUJO_ESPERA_ANUNCIO_SERIE_MS,
  RESPUESTA_MS = FLUJO_ESPERA_RESPUESTA_MS,
  ESCRITURA_MS = 1000,
  SEGURIDAD_DECIMAS = 20,  // the fail-safe asked of a bridge or a network server: 2 s
  COLA = 16,
  VUELO_MAX = 2048,     // bytes in flight at most, whatever the peer could take
  SITIO_SERIE_10 = 96,  // in flight to a 1.0 peer on a serial link (its ring: 128)
  LARGO_PING = 5,
  REENVIOS = 3,       // a question and what went before it, sent again at most this often
  LOTES_DE_UNA = 16,  // batches of one sequence sent before their answers, at most
  // RETENIDO for longer than this is a hung server, not a hold: every hold is let go
  // after its limit (the longest a server may be started with), the longest batch takes
  // 23 x 255 ms, then the answer time.
  RETENIDO_MAX_MS = FLUJO_RETENCION_TOPE_MS + FLUJO_MAX_OPERACIONES * 255 +
                    FLUJO_ESPERA_RESPUESTA_MS,
  VIGIA_MS = 50  // while only writing, the peer's input is looked at this often
};

struct Trama {
  uint8_t tipo, len;
  uint8_t datos[FLUJO_MAX_DATOS];
};

// cerrojo guards the stream and everything below it; retencion is a thread's hold of the
// board (every access takes it too, so that another thread of ours waits for SOLTAR).
std::mutex cerrojo;
std::recursive_mutex retencion;
int32_t profundidad = 0;  // under retencion
bool retener_enviado = false;

Estado estado = SIN_ELEGIR;
Transporte t;
char destino[FLUJO_RUTA_MAXIMA] = "";
FlujoReceptor rx;
uint8_t entrada[256];
int32_t n_entrada = 0, i_entrada = 0;
Trama cola[COLA];
int32_t n_cola = 0, i_cola = 0;
int64_t bytes_recibidos = 0;
bool recibiendo_sesion = false;  // bad frames are reported only in a session
bool mala_dicha = false;
uint8_t secuencia = 0;
uint8_t max_operaciones = FLUJO_MAX_OPERACIONES;
uint8_t menor_sesion = 0;  // the minor version the session speaks (ACEPTADO)
uint8_t seguridad = 0;
uint8_t clase = 0;            // the announced FLUJO_CLASE_*
bool puede_rapido = false;    // the bridge offers its fast rate (1.1)
int32_t baudios_anuncio = 0;  // the rate the bridge announces at
bool arranque_dicho = false;  // "started: outputs off" said for this session's opening
bool compartido = true;       // the server lets several clients share the board: holds cross
std::atomic<int64_t> ultimo_envio{0};
// While only writes are in flight, until when the background thread looks at what the
// peer says (0: not looking).
std::atomic<int64_t> vigilar_hasta{0};
char mensajes[2048] = "";

// The keep-alive. Its condition variable is destroyed by the library's end itself, which
// may run after the static objects' destructors.
std::mutex cerrojo_latido;
std::condition_variable* aviso_latido = new std::condition_variable;
bool parar_latido = false;
bool latido_lanzado = false;  // under cerrojo

void anotar(const char* linea) {
  size_t usado = std::strlen(mensajes);
  std::snprintf(mensajes + usado, sizeof mensajes - usado, "%s\n", linea);
}

void decir(const char* formato, ...) {
  char linea[512];
  va_list a;
  va_start(a, formato);
  std::vsnprintf(linea, sizeof linea, formato, a);
  va_end(a);
  aviso_linea("io: %s", linea);
  anotar(linea);
}

// Says what went wrong, once, closes the stream (the server lets go of the hold and, if it
// was asked, switches the outputs off) and leaves the board absent. cerrojo held.
// A windowed program has no standard error to read: there the line is also a box, with
// what the board does now and what to do.
void fallar(const char* formato, ...) {
  char linea[512];
  va_list a;
  va_start(a, formato);
  std::vsnprintf(linea, sizeof linea, formato, a);
  va_end(a);
  const char* ausente =
      _("running as a board that is not there: writes do nothing, no input reads active, "
        "IsDriverInstalled gives 0");
  char consejo[1024];
  std::snprintf(consejo, sizeof consejo, "%s\n\n%s", ausente,
                _("Check that the board server or the board's bridge is running and connected, and "
                  "which board this program is set to (tablero.exe choice tells), then start this "
                  "program again."));
  anotar(linea);
  anotar(ausente);
  aviso_problema(consejo, "io: %s", linea);
  aviso_linea("io: %s", ausente);
  transporte_cerrar(&t);
  estado = AUSENTE;
}

void al_bien(FlujoReceptor* r, void*) {
  if (n_cola >= COLA) return;  // cannot happen: one byte gives at most 13 frames
  Trama& q = cola[n_cola++];
  q.tipo = r->tipo;
  q.len = r->len;
  std::memcpy(q.datos, r->datos, r->len);
}

void al_mal(FlujoReceptor* r, void*) {
  if (!recibiendo_sesion || mala_dicha) return;
  mala_dicha = true;  // once per session: a noisy line must not flood the terminal
  decir(r->error == FLUJO_ERR_LONGITUD
            ? _("the board at %s sent a frame longer than the protocol allows; skipped")
            : _("the board at %s sent a garbled frame (bad check byte); skipped"),
        destino);
}

// A destination that names a device (a tty, COMn), not a stream's scheme: the USB bridge.
bool es_dispositivo(const char* d) {
  for (const char* esquema : {"unix:", "fd:", "pipe:", "tls://"})
    if (std::strncmp(d, esquema, std::strlen(esquema)) == 0) return false;
  return d[0] != '\0';
}

int32_t restante(int64_t limite) {
  int64_t r = limite - flujo_ahora_ms();
  return r < 0 ? 0 : static_cast<int32_t>(r);
}

// The next whole valid frame: 1, 0 when none came before limite, -1 the stream closed.
int32_t siguiente(Trama* out, int64_t limite) {
  for (;;) {
    if (i_cola < n_cola) {
      *out = cola[i_cola++];
      if (i_cola == n_cola) i_cola = n_cola = 0;
      return 1;
    }
    if (i_entrada < n_entrada) {
      flujo_receptor_dar(&rx, entrada[i_entrada++], al_bien, al_mal, nullptr);
      continue;
    }
    // A peer that floods is cut off by the time limit too, not only by silence.
    if (n_entrada > 0 && restante(limite) == 0) return 0;
    int32_t r = transporte_leer(&t, entrada, static_cast<int32_t>(sizeof entrada),
                                restante(limite));
    if (r <= 0) {
      n_entrada = i_entrada = 0;
      return r;
    }
    n_entrada = r;
    i_entrada = 0;
    bytes_recibidos += r;
  }
}

// A hold's RETENER waits for its first message and goes out with it, in one write.
bool retener_pendiente = false;

// A network server ended this turn; the outputs are already off. cerrojo held.
void fallar_fin_turno(const Trama& f) {
  const uint8_t m = f.len >= 1 ? f.datos[0] : 0;
  fallar(m == FLUJO_FIN_TIEMPO ? _("your turn on the board at %s is over: its time ran out")
         : m == FLUJO_FIN_PARADA
             ? _("your turn on the board at %s is over: the teacher stopped everything")
         : m == FLUJO_FIN_SILENCIO
             ? _("your turn on the board at %s is over: this program sent nothing for too long")
         : m == FLUJO_FIN_SERVIDOR
             ? _("your turn on the board at %s is over: the server is stopping")
             : _("your turn on the board at %s is over: the teacher ended it"),
         destino);
}

// The frames sent since the last answer, in order: the bytes in flight. An answer to a
// question says the peer has carried out everything before it, so the log empties then.
// It is what is sent again when the peer says one of them arrived garbled, and what the
// flow is bounded by: never more in flight than the peer said it can take (`sitio`).
uint8_t vuelo[VUELO_MAX + 2 * FLUJO_MAX_TRAMA];  // room past the bound for the confirming PING
int32_t n_vuelo = 0;
int32_t pausas_en_vuelo_ms = 0;
int32_t sitio = VUELO_MAX;

void vuelo_vaciar() { n_vuelo = pausas_en_vuelo_ms = 0; }

// The answer to question `seq` has come: it and everything before it were carried out.
// What was sent after it (the later batches of one sequence) stays in flight.
void vuelo_confirmar(uint8_t seq) {
  int32_t o = 0, fin = -1;
  while (o + 4 <= n_vuelo) {
    const uint8_t tipo = vuelo[o + 1], len = vuelo[o + 2];
    const int32_t largo = 4 + len;
    if ((tipo == FLUJO_LEER || tipo == FLUJO_PING || tipo == FLUJO_LOTE) && len >= 1 &&
        vuelo[o + 3] == seq)
      fin = o + largo;
    o += largo;
  }
  if (fin < 0 || fin >= n_vuelo) {
    vuelo_vaciar();
    return;
  }
  std::memmove(vuelo, vuelo + fin, static_cast<size_t>(n_vuelo - fin));
  n_vuelo -= fin;
  pausas_en_vuelo_ms = 0;
  for (o = 0; o + 4 <= n_vuelo; o += 4 + vuelo[o + 2])
    if (vuelo[o + 1] == FLUJO_LOTE || vuelo[o + 1] == FLUJO_LOTE_SIGUE)
      for (int32_t i = o + 4; i + 1 < o + 3 + vuelo[o + 2]; i += 2)
        if (vuelo[i] == FLUJO_OP_PAUSA) pausas_en_vuelo_ms += vuelo[i + 1];
}

// Writes bytes to the stream; false (said, absent) when it is closed or not read.
bool escribir_flujo(const uint8_t* b, int32_t n) {
  if (!transporte_escribir(&t, b, n, ESCRITURA_MS)) {
    // A server that ended the turn, or had no place for us, said so before it closed:
    // that is the line to give.
    Trama f;
    while (siguiente(&f, flujo_ahora_ms()) == 1) {
      if (f.tipo == FLUJO_FIN_TURNO) {
        fallar_fin_turno(f);
        return false;
      }
      if (f.tipo == FLUJO_ADIOS && f.len == 1 && f.datos[0] == FLUJO_ADIOS_OCUPADO) {
        fallar(_("the board at %s is busy: it serves another client"), destino);
        return false;
      }
    }
    fallar(_("the board at %s closed the stream or stopped reading it"), destino);
    return false;
  }
  ultimo_envio.store(flujo_ahora_ms(), std::memory_order_relaxed);
  return true;
}

bool confirmar();
extern bool confirmando;

bool enviar(uint8_t tipo, const uint8_t* datos, uint8_t len) {
  uint8_t trama[2 * FLUJO_MAX_TRAMA];
  int n = 0;
  // Room for this frame and a PING after it; else the peer confirms what it holds first.
  const int32_t largo = 4 + len + (retener_pendiente ? 4 : 0);
  if (estado == ABIERTO && !confirmando && n_vuelo > 0 && n_vuelo + largo + LARGO_PING > sitio &&
      !confirmar())
    return false;
  if (retener_pendiente) {
    n = flujo_armar(trama, FLUJO_RETENER, nullptr, 0);
    retener_pendiente = false;
    retener_enviado = true;
  }
  n += flujo_armar(trama + n, tipo, datos, len);
  if (!escribir_flujo(trama, n)) return false;
  if (n_vuelo + n <= static_cast<int32_t>(sizeof vuelo)) {
    std::memcpy(vuelo + n_vuelo, trama, static_cast<size_t>(n));
    n_vuelo += n;
  }
  if (tipo == FLUJO_LOTE || tipo == FLUJO_LOTE_SIGUE)
    for (int32_t i = 1; i + 1 < len; i += 2)
      if (datos[i] == FLUJO_OP_PAUSA) pausas_en_vuelo_ms += datos[i + 1];
  // Nothing answers a write: an ERROR, a RETENIDO or a goodbye for it would wait for the
  // program's next read, and a motor told to stop would run on. The background thread
  // looks at the input meanwhile, without waiting.
  bool responde = tipo == FLUJO_LEER || tipo == FLUJO_PING || tipo == FLUJO_HOLA;
  for (int32_t i = 1; tipo == FLUJO_LOTE && i + 1 < len; i += 2)
    responde |= (datos[i] & 0xF0) == FLUJO_OP_LEER;
  if (!responde && estado == ABIERTO) {
    const int64_t antes = vigilar_hasta.exchange(flujo_ahora_ms() + RESPUESTA_MS +
                                                 pausas_en_vuelo_ms);
    if (antes == 0 && aviso_latido) aviso_latido->notify_all();
  }
  return true;
}

// An ERROR that says a frame of ours arrived bad (it was not acted on): garbled by the line.
bool es_de_ruido(const Trama& f) {
  return f.len >= 1 && (f.datos[0] == FLUJO_ERR_CRC || f.datos[0] == FLUJO_ERR_LONGITUD ||
                        f.datos[0] == FLUJO_ERR_INCOMPLETA);
}

// The log sent again, in order, once the peer has answered a PING: it holds nothing older
// then (the flow stays in bounds), and every answer that comes after that PONG is to a
// frame sent again, so the questions keep their seq. cerrojo held.
void reenviar() { escribir_flujo(vuelo, n_vuelo); }

// The answer of type `tipo` to question `seq` with `len` data bytes; anything late or
// unasked is dropped. Its wait is the answer time plus the pauses of the batches in
// flight. A frame of ours that arrived garbled, or an answer that never came (a lost
// SYNC, a garbled answer), costs one more try: a PING drains the peer, then the frames
// in flight go again (a frame the peer reports bad was not acted on; the rest repeat in
// their order), up to REENVIOS times. False (said, absent) when they run out, on silence
// past the PING, a closed stream, a real refusal (ERROR), an ADIOS or a new announcement.
// cerrojo held.
bool respuesta(uint8_t tipo, uint8_t seq, uint8_t len, Trama* out) {
  int32_t reenvios = 0, sondeos = 0;
  uint8_t sondeo = 0;  // the seq of the draining PING; 0 when none is out
  bool solo_anuncio = false, arranque_escuchado = false;
  int64_t retenido_tope = 0;  // the first RETENIDO's bound on this wait (0: none heard)
  auto plazo = [] { return flujo_ahora_ms() + RESPUESTA_MS + pausas_en_vuelo_ms; };
  auto sondear = [&]() {
    uint8_t b[FLUJO_MAX_TRAMA];
    sondeo = ++secuencia;
    if (sondeo == 0) sondeo = ++secuencia;
    ++sondeos;
    return escribir_flujo(b, flujo_armar(b, FLUJO_PING, &sondeo, 1));
  };
  int64_t limite = plazo();
  for (;;) {
    int32_t r = siguiente(out, limite);
    if (r == 0 && retenido_tope != 0 && flujo_ahora_ms() >= retenido_tope) {
      fallar(_("the board at %s stopped answering"), destino);
      return false;
    }
    if (r == 0 && sondeo == 0 && reenvios < REENVIOS && n_vuelo > 0) {
      if (!sondear()) return false;
      limite = plazo();
      continue;
    }
    if (r == 0 && t.serie && t.baudios != baudios_anuncio) {
      // Silence at the session's fast rate: a bridge that was reset, or that ended the
      // session, speaks at the rate it announces at. Listened for there, once.
      if (!transporte_velocidad(&t, baudios_anuncio)) {
        fallar(_("the board at %s stopped answering"), destino);
        return false;
      }
      limite = flujo_ahora_ms() + 2 * FLUJO_ANUNCIO_CADA_MS + 200;
      solo_anuncio = true;  // no answer of ours can come at this rate
      continue;
    }
    if (r == 0 && t.serie && clase == FLUJO_CLASE_PUENTE && !arranque_escuchado) {
      // A bridge reset (its DTR line, a watchdog) sits in its bootloader, silent, before
      // the firmware announces itself: listened for as long as a start takes, once.
      arranque_escuchado = true;
      limite = flujo_ahora_ms() + ANUNCIO_SERIE_MS;
      solo_anuncio = true;
      continue;
    }
    if (r == 0) {
      fallar(_("the board at %s stopped answering"), destino);
      return false;
    }
    if (r < 0) {
      fallar(_("the board at %s closed the stream"), destino);
      return false;
    }
    if (solo_anuncio && out->tipo != FLUJO_ANUNCIO) continue;
    switch (out->tipo) {
      case FLUJO_ERROR:
        if (es_de_ruido(*out) && n_vuelo > 0) {
          if (reenvios >= REENVIOS || sondeos > 2 * REENVIOS + 2) {
            fallar(_("the board at %s got our messages garbled %d times in a row; nothing more is "
                     "sent"),
                   destino, reenvios + 1);
            return false;
          }
          if (!sondear()) return false;  // a PING behind everything the peer may still hold
          limite = plazo();
          break;
        }
        fallar(_("the board at %s refused a message (error %d); nothing more is sent"), destino,
               out->len >= 1 ? out->datos[0] : 0);
        return false;
      case FLUJO_ADIOS:
        fallar(_("the board at %s ended the session (reason %d)"), destino,
               out->len >= 1 ? out->datos[0] : 0);
        return false;
      case FLUJO_FIN_TURNO: fallar_fin_turno(*out); return false;
      case FLUJO_RETENIDO:
        // Another client holds the board (1.1): waiting behind it is waiting, not silence;
        // the server's hold limit bounds it, and so does this client.
        if (retenido_tope == 0) retenido_tope = flujo_ahora_ms() + RETENIDO_MAX_MS;
        limite = plazo();
        if (limite > retenido_tope) limite = retenido_tope;
        break;
      case FLUJO_ANUNCIO: {
        // Said again in a session that lives on (ours, quiet, without fail-safe): skipped.
        FlujoAnuncio otro;
        if (flujo_anuncio_leer(out->datos, out->len, &otro) &&
            (otro.banderas & FLUJO_ANUNCIO_SESION))
          break;
        // A bridge that says it started has switched its outputs off: the program is told,
        // this access reads as absent, and its next one opens a new session (not this one:
        // a batch sent again would switch on behind the message's back).
        if (flujo_anuncio_leer(out->datos, out->len, &otro) &&
            (otro.banderas & FLUJO_ANUNCIO_ARRANQUE)) {
          if (clase == FLUJO_CLASE_PUENTE)
            decir(_("the bridge at %s started: outputs off; the program's next access opens a "
                    "new session"),
                  destino);
          else
            decir(_("the board at %s was reset and its outputs are off; the program's next "
                    "access opens a new session"),
                  destino);
          estado = REINICIADO;
          vuelo_vaciar();
          return false;
        }
        // A 1.0 bridge started again: its outputs and our session are gone; not resumed
        // behind the program's back.
        fallar(_("the board at %s started again and lost this session"), destino);
        return false;
      }
      default:
        if (sondeo != 0) {
          // Draining: only the PING's answer counts; the old question's may have been
          // carried out before a garbled frame in front of it, so it is not taken.
          if (out->tipo == FLUJO_PONG && out->len == 1 && out->datos[0] == sondeo) {
            sondeo = 0;
            ++reenvios;
            reenviar();
            limite = plazo();
          }
          break;
        }
        if (out->tipo == tipo && out->len == len && out->datos[0] == seq) {
          vuelo_confirmar(seq);
          return true;
        }
        break;  // a late answer, a wrong length, a type we did not ask for: skipped
    }
  }
}

// Everything in flight confirmed: a PING and its PONG. cerrojo held.
bool confirmando = false;
bool confirmar() {
  const uint8_t s = ++secuencia;
  Trama pong;
  confirmando = true;  // the PING itself is never held back
  bool bien = enviar(FLUJO_PING, &s, 1) && respuesta(FLUJO_PONG, s, 1, &pong);
  confirmando = false;
  return bien;
}

void lanzar_latido();

bool saludar();

// Opens the session once: true when accepted. cerrojo held.
bool abrir() {
  if (estado == ABIERTO) return true;
  if (estado == REINICIADO) return saludar();  // the same stream, announced already
  if (estado == HIJO) {
    fallar(_("the board at %s belongs to the parent process; this child process does not use it"),
           destino);
    return false;
  }
  if (estado != ELEGIDO) return false;
  char error[256];
  if (!transporte_abrir(destino, &t, error, sizeof error)) {
    fallar(_("the board at %s cannot be reached: %s"), destino, error);
    return false;
  }
  flujo_receptor_iniciar(&rx);
  n_entrada = i_entrada = n_cola = i_cola = 0;
  bytes_recibidos = 0;
  recibiendo_sesion = false;
  mala_dicha = false;

  // 1. The announcement, sending nothing until it comes.
  const bool dispositivo = flujo_es_dispositivo();
  char reflasheo[160];
  std::snprintf(reflasheo, sizeof reflasheo,
                _("Flash the bridge again: ruzi-grabar-puente -p %.*s"),
                static_cast<int>(std::strcspn(destino, ",")), destino);
  const int32_t espera = t.serie ? ANUNCIO_SERIE_MS : ANUNCIO_MS;
  Trama a;
  int32_t r = siguiente(&a, flujo_ahora_ms() + espera);
  if (r == 0 && dispositivo) {
    if (bytes_recibidos == 0)
      fallar(_("the device at %s said nothing within %d s: no bridge announced itself; nothing "
               "was sent to it (no bridge firmware on it? %s)"),
             destino, espera / 1000, reflasheo);
    else
      fallar(_("the device at %s sent %lld bytes but no bridge announcement within %d s; nothing "
               "was sent to it (another firmware, or another rate? %s)"),
             destino, static_cast<long long>(bytes_recibidos), espera / 1000, reflasheo);
    return false;
  }
  if (r == 0) {
    if (bytes_recibidos == 0)
      fallar(_("the peer at %s said nothing within %d s: no board server announced itself; nothing "
               "was sent to it"),
             destino, espera / 1000);
    else
      fallar(_("the peer at %s sent %lld bytes but no board server announcement within %d s; "
               "nothing was sent to it"),
             destino, static_cast<long long>(bytes_recibidos), espera / 1000);
    return false;
  }
  if (r < 0) {
    fallar(_("the peer at %s closed the stream before announcing itself; nothing was sent to it"),
           destino);
    return false;
  }
  FlujoAnuncio anuncio;
  if (dispositivo && a.tipo == FLUJO_ANUNCIO && !flujo_anuncio_leer(a.datos, a.len, &anuncio)) {
    // A half-written firmware, or one of another project that frames its words as ours.
    fallar(_("the device at %s sent an announcement without the magic RUZI: not ours; nothing "
             "was sent to it. %s"),
           destino, reflasheo);
    return false;
  }
  if (a.tipo != FLUJO_ANUNCIO || !flujo_anuncio_leer(a.datos, a.len, &anuncio)) {
    fallar(_("the peer at %s is not a board server (its first frame is not a board server's "
             "announcement); "
             "nothing was sent to it"),
           destino);
    return false;
  }
  if (anuncio.mayor != FLUJO_VERSION_MAYOR) {
    if (anuncio.mayor > FLUJO_VERSION_MAYOR)
      fallar(_("the board server speaks version %d.x; this io library speaks %d.x: update it"),
             anuncio.mayor, FLUJO_VERSION_MAYOR);
    else
      fallar(_("the board server speaks version %d.x, older than this io library's %d.x: update "
               "the server"),
             anuncio.mayor, FLUJO_VERSION_MAYOR);
    return false;
  }
  clase = anuncio.clase;
  const uint8_t banderas = anuncio.banderas;
  // A bridge that started since its last session (plugged in, reset by this open) has
  // switched its outputs off: the program is told once.
  arranque_dicho = clase == FLUJO_CLASE_PUENTE && (banderas & FLUJO_ANUNCIO_ARRANQUE);
  if (arranque_dicho) decir(_("the bridge at %s started: outputs off"), destino);
  // A bridge that can run faster in a session is asked to, unless the user named a rate.
  puede_rapido = t.serie && !t.baudios_dados && (banderas & FLUJO_ANUNCIO_RAPIDO) &&
                 anuncio.menor >= 1;
  baudios_anuncio = t.baudios;
  // A board no other client can reach needs no hold: RETENER and SOLTAR stay here.
  compartido = (banderas & FLUJO_ANUNCIO_VARIOS) != 0;
  // The server's limits, and the protocol's own.
  max_operaciones = anuncio.max_operaciones;
  uint8_t por_datos = anuncio.max_datos >= 3 ? static_cast<uint8_t>((anuncio.max_datos - 1) / 2)
                                             : 1;
  if (max_operaciones > por_datos) max_operaciones = por_datos;
  if (max_operaciones > FLUJO_MAX_OPERACIONES) max_operaciones = FLUJO_MAX_OPERACIONES;
  if (max_operaciones < 1) max_operaciones = 1;
  // A PC port keeps its lines when its program dies, and so does a served simulated board
  // or port; a bridge or a remote board that offers it switches them off after 2 s of
  // silence instead, so a motor does not run on when the program is gone.
  seguridad = ((banderas & FLUJO_ANUNCIO_SEGURIDAD) &&
               (clase == FLUJO_CLASE_PUENTE || clase == FLUJO_CLASE_RED))
                  ? SEGURIDAD_DECIMAS
                  : 0;

  // A network server lets in only a token the teacher made; none is never guessed at.
  if (clase == FLUJO_CLASE_RED) {
#ifdef RUZI_TLS
    char fallo[256] = "", ficha[FLUJO_MAX_DATOS + 1] = "";
    int32_t n = flujo_ficha_red(ficha, sizeof ficha, fallo, sizeof fallo);
    if (n <= 0) {
      if (fallo[0])
        fallar("%s", fallo);
      else
        fallar(_("the board server at %s wants a token: set IO_BOARD_TOKEN or IO_BOARD_TOKEN_FILE"),
               destino);
      return false;
    }
    if (!enviar(FLUJO_FICHA, reinterpret_cast<const uint8_t*>(ficha), static_cast<uint8_t>(n)))
      return false;
#else
    fallar(_("the board at %s is a network server; this io library was built without TLS"),
           destino);
    return false;
#endif
  }

  return saludar();
}

// HOLA, and ACEPTADO (a bridge's repeated announcements are skipped; a network server's
// places in its queue are said while they change, and each restarts the wait). cerrojo held.
bool saludar() {
  recibiendo_sesion = true;
  vuelo_vaciar();
  // What a 1.0 peer can take in flight: a socket's or a pipe's kernel buffers hold it all
  // (the server stops reading while it is busy); a bridge's receive ring does not.
  sitio = t.serie ? SITIO_SERIE_10 : VUELO_MAX;
  menor_sesion = 0;
  Trama a;
  int32_t lugar_dicho = -1, reenvios = 0;
  // The fast rate only with the fail-safe: a bridge whose host goes quiet then ends the
  // session and announces again at the rate a new host opens with.
  const uint8_t flags = puede_rapido && seguridad ? FLUJO_HOLA_RAPIDO : 0;
  if (t.serie && t.baudios != baudios_anuncio && !transporte_velocidad(&t, baudios_anuncio)) {
    fallar(_("the board at %s: cannot set the serial line to %d baud"), destino,
           static_cast<int>(baudios_anuncio));
    return false;
  }
  const uint8_t hola[FLUJO_HOLA_LARGO] = {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR, flags,
                                          seguridad};
  if (!enviar(FLUJO_HOLA, hola, sizeof hola)) return false;
  int64_t limite = flujo_ahora_ms() + RESPUESTA_MS;
  bool arranque_escuchado = false;
  for (;;) {
    const int32_t r = siguiente(&a, limite);
    if (r == 0 && t.serie && clase == FLUJO_CLASE_PUENTE && !arranque_escuchado) {
      // The open itself may have reset the bridge (the first one after plugging it in
      // raises DTR) just after it announced: its bootloader is silent, then the firmware
      // starts and announces again. Listened for as long as a start takes, once.
      arranque_escuchado = true;
      limite = flujo_ahora_ms() + ANUNCIO_SERIE_MS;
      continue;
    }
    if (r == 0) fallar(_("the board at %s stopped answering"), destino);
    if (r < 0) fallar(_("the board at %s closed the stream"), destino);
    if (r <= 0) return false;
    if (arranque_escuchado && a.tipo == FLUJO_ANUNCIO) {
      FlujoAnuncio otro;
      if (flujo_anuncio_leer(a.datos, a.len, &otro) && (otro.banderas & FLUJO_ANUNCIO_ARRANQUE)) {
        // No session was open yet: the started firmware is greeted as a new one.
        if (!arranque_dicho) decir(_("the bridge at %s started: outputs off"), destino);
        arranque_dicho = true;
        arranque_escuchado = false;
        if (!enviar(FLUJO_HOLA, hola, sizeof hola)) return false;
        limite = flujo_ahora_ms() + RESPUESTA_MS;
      }
      continue;
    }
    if (a.tipo == FLUJO_ACEPTADO && a.len >= FLUJO_ACEPTADO_LARGO) {
      menor_sesion = a.datos[1];
      // 1.1: the bytes it can take in flight (0: as many as come).
      if (a.len >= FLUJO_ACEPTADO_LARGO_11 && a.datos[1] >= 1) {
        int32_t dicho = a.datos[2] | (a.datos[3] << 8);
        sitio = dicho == 0 || dicho > VUELO_MAX ? VUELO_MAX
                : dicho < FLUJO_SITIO_MINIMO    ? FLUJO_SITIO_MINIMO
                                                : dicho;
      }
      // The bridge runs this session at its fast rate from the byte after ACEPTADO.
      if (a.len >= FLUJO_ACEPTADO_LARGO_11 && (a.datos[4] & FLUJO_HOLA_RAPIDO) && flags &&
          !transporte_velocidad(&t, FLUJO_BAUDIOS_RAPIDOS)) {
        fallar(_("the board at %s: cannot set the serial line to %d baud"), destino,
               static_cast<int>(FLUJO_BAUDIOS_RAPIDOS));
        return false;
      }
      break;
    }
    // Our HOLA garbled on the line: sent again (a HOLA is safe to repeat).
    if (a.tipo == FLUJO_ERROR && es_de_ruido(a) && reenvios < REENVIOS) {
      ++reenvios;
      if (!enviar(FLUJO_HOLA, hola, sizeof hola)) return false;
      limite = flujo_ahora_ms() + RESPUESTA_MS;
      continue;
    }
    if (a.tipo == FLUJO_ESPERA && a.len == 1 && clase == FLUJO_CLASE_RED) {
      if (a.datos[0] != lugar_dicho) {
        lugar_dicho = a.datos[0];
        decir(_("waiting: %d ahead of you"), a.datos[0]);
      }
      limite = flujo_ahora_ms() + RESPUESTA_MS;
      continue;
    }
    // A board message sent before a reset the bridge has just said: not an answer to HOLA.
    if (a.tipo == FLUJO_ERROR && a.len >= 1 && a.datos[0] == FLUJO_ERR_SIN_HOLA) continue;
    if (a.tipo == FLUJO_NEGADA) {
      fallar(_("the board server at %s refused the token: not authorised"), destino);
      return false;
    }
    if (a.tipo == FLUJO_ADIOS && a.len == 1 && a.datos[0] == FLUJO_ADIOS_OCUPADO) {
      fallar(_("the board at %s is busy: it serves another client"), destino);
      return false;
    }
    if (a.tipo == FLUJO_ADIOS && a.len == 2 && a.datos[0] == FLUJO_ADIOS_LLENO) {
      fallar(_("the board at %s is full: %d waiting; try again later"), destino, a.datos[1]);
      return false;
    }
    if (a.tipo == FLUJO_ADIOS && a.len == 1 && a.datos[0] == FLUJO_ADIOS_REPETIDA) {
      fallar(_("the board at %s is busy: this token already waits or drives there (another program "
               "of yours?)"),
             destino);
      return false;
    }
    if ((a.tipo == FLUJO_ERROR && a.len >= 1 && a.datos[0] == FLUJO_ERR_VERSION) ||
        (a.tipo == FLUJO_ADIOS && a.len == 1 && a.datos[0] == FLUJO_ADIOS_VERSION)) {
      fallar(_("the board server at %s does not speak this io library's version %d.x"), destino,
             FLUJO_VERSION_MAYOR);
      return false;
    }
    if (a.tipo == FLUJO_ERROR || a.tipo == FLUJO_ADIOS) {
      fallar(_("the board at %s refused the session"), destino);
      return false;
    }
  }
  estado = ABIERTO;
  vuelo_vaciar();
  vigilar_hasta.store(0);
#if defined(_WIN32)
  // A Windows process's end kills the thread wherever it is: only a session that asked for
  // the fail-safe has one there, and its writes' answers are read at its next exchange.
  if (seguridad) lanzar_latido();
#else
  lanzar_latido();
#endif
  return true;
}

int32_t registro(int32_t puerto) {
  int32_t r = puerto - DATOS;
  return r >= 0 && r <= 2 ? r : -1;
}

uint8_t ausente(int32_t reg) {
  return reg == FLUJO_REG_ESTADO ? FLUJO_ESTADO_AUSENTE : FLUJO_LECTURA_AUSENTE;
}

// What the peer said while the program only wrote, read without waiting. A frame there (an
// ERROR for a write, a goodbye, an announcement) is dealt with at once, as an answer's wait
// would: a PING confirms what is in flight, and its wait sends again a frame the peer got
// garbled, or ends the session on a refusal. A RETENIDO says only that a hold delays our
// writes. cerrojo held.
void mirar_escrituras() {
  if (estado != ABIERTO || n_vuelo == 0) {
    vigilar_hasta.store(0);
    return;
  }
  for (;;) {
    while (i_cola < n_cola && cola[i_cola].tipo == FLUJO_RETENIDO)
      if (++i_cola == n_cola) i_cola = n_cola = 0;
    if (i_cola < n_cola) break;
    if (i_entrada < n_entrada) {
      flujo_receptor_dar(&rx, entrada[i_entrada++], al_bien, al_mal, nullptr);
      continue;
    }
    int32_t r = transporte_leer(&t, entrada, static_cast<int32_t>(sizeof entrada), 0);
    if (r < 0) {
      fallar(_("the board at %s closed the stream"), destino);
      return;
    }
    if (r == 0) break;
    n_entrada = r;
    i_entrada = 0;
    bytes_recibidos += r;
  }
  if (i_cola < n_cola) {
    confirmar();
    vigilar_hasta.store(0);
    return;
  }
  if (flujo_ahora_ms() >= vigilar_hasta.load()) vigilar_hasta.store(0);
}

// The background thread: the keep-alive (a PING whenever nothing has been sent for a third
// of the fail-safe time) and, while only writes are in flight, a look at the input every
// VIGIA_MS.
void latido() {
  std::unique_lock<std::mutex> lk(cerrojo_latido);
  int64_t mirada = 0;  // the next look at the input (0: none due)
  while (!parar_latido) {
    const int64_t periodo = static_cast<int64_t>(seguridad) * 100 / 3;
    const int64_t ahora = flujo_ahora_ms();
    int64_t falta = seguridad ? ultimo_envio.load(std::memory_order_relaxed) + periodo - ahora
                              : 1000;
    if (vigilar_hasta.load() == 0)
      mirada = 0;
    else if (mirada == 0)
      mirada = ahora + VIGIA_MS;
    if (mirada != 0 && mirada - ahora < falta) falta = mirada - ahora;
    if (falta > 0) {
      aviso_latido->wait_for(lk, std::chrono::milliseconds(falta));
      continue;
    }
    lk.unlock();
    {
      std::lock_guard<std::mutex> g(cerrojo);
      if (estado != ABIERTO && estado != REINICIADO) {
        lk.lock();
        break;
      }
      if (estado == REINICIADO) {
        // No session to keep alive until the program's next access opens one.
        ultimo_envio.store(flujo_ahora_ms(), std::memory_order_relaxed);
      } else if (seguridad &&
                 flujo_ahora_ms() - ultimo_envio.load(std::memory_order_relaxed) >= periodo) {
        const uint8_t s = ++secuencia;
        Trama pong;
        if (enviar(FLUJO_PING, &s, 1)) respuesta(FLUJO_PONG, s, 1, &pong);
      } else if (mirada != 0 && flujo_ahora_ms() >= mirada) {
        mirar_escrituras();
        mirada = 0;
      }
    }
    lk.lock();
  }
}

void lanzar_latido() {
  if (!aviso_latido) return;
  {
    std::lock_guard<std::mutex> lk(cerrojo_latido);
    parar_latido = false;
  }
  latido_lanzado = flujo_hilo_lanzar(latido);
}

void parar_el_latido() {
  // At a Windows process's end the thread has been killed already, maybe inside its wait:
  // its mutex and condition variable are then never given back (a notify would wait for
  // it for ever, as winpthreads' does), so they are left alone.
  if (!flujo_hilo_sigue()) {
    flujo_hilo_esperar();
    return;
  }
  {
    std::lock_guard<std::mutex> lk(cerrojo_latido);
    parar_latido = true;
  }
  if (aviso_latido) aviso_latido->notify_all();
  flujo_hilo_esperar();  // without cerrojo: the thread may be waiting for it
}

#if !defined(_WIN32)
// A child of fork has the parent's descriptor but not its session: it closes its copy,
// writing nothing, and a socket's child opens a session of its own at its first access.
// Another thread may have held a lock at the fork: the child's are new.
void en_hijo() {
  new (&cerrojo) std::mutex;
  new (&retencion) std::recursive_mutex;
  new (&cerrojo_latido) std::mutex;
  aviso_latido = new std::condition_variable;
  profundidad = 0;
  retener_enviado = retener_pendiente = false;
  parar_latido = false;
  latido_lanzado = false;
  flujo_hilo_olvidar();
  transporte_soltar_copia(&t);
  if (estado == ABIERTO || estado == ELEGIDO || estado == REINICIADO)
    estado = std::strncmp(destino, "unix:", 5) == 0 ? ELEGIDO : HIJO;
}
#endif

// Ends the session at unload or process end. Another thread may be inside an exchange
// (bounded by its time-out) or, on Windows at process end, killed inside one: the wait
// for the stream is bounded too.
__attribute__((destructor)) void descargar() {
  flujo_cerrar();  // the keep-alive is stopped and waited for: its condition variable can go
  delete aviso_latido;
  aviso_latido = nullptr;
}

const BackendIO backend = {flujo_escribir, flujo_leer,   flujo_instalado,
                           flujo_retener,  flujo_soltar, flujo_lote};

}  // namespace

namespace {
// Opens the session and, inside a hold, sends its RETENER first. cerrojo held.
bool preparar() {
  if (!abrir()) return false;
  if (profundidad > 0 && !retener_enviado && compartido) retener_pendiente = true;
  return true;
}
}  // namespace

bool flujo_elegir(const char* nuevo) {
  flujo_cerrar();
  std::lock_guard<std::mutex> g(cerrojo);
#if !defined(_WIN32)
  static bool atado = false;
  if (!atado) atado = pthread_atfork(nullptr, nullptr, en_hijo) == 0;
#endif
  mensajes[0] = '\0';
  destino[0] = '\0';
  estado = SIN_ELEGIR;
  if (!nuevo || std::strlen(nuevo) >= sizeof destino) return false;
  if (transporte_clasificar(nuevo, &t) != DESTINO_FLUJO) return false;
  std::snprintf(destino, sizeof destino, "%s", nuevo);
  estado = ELEGIDO;
  seguridad = 0;
  return true;
}

void flujo_escribir(int32_t puerto, uint8_t valor) {
  int32_t reg = registro(puerto);
  if (reg < 0) return;  // other addresses never cross the stream
  std::lock_guard<std::recursive_mutex> h(retencion);
  std::lock_guard<std::mutex> g(cerrojo);
  if (!preparar()) return;
  const uint8_t d[2] = {static_cast<uint8_t>(reg), valor};
  enviar(FLUJO_ESCRIBIR, d, 2);
}

uint8_t flujo_leer(int32_t puerto) {
  int32_t reg = registro(puerto);
  if (reg < 0) return FLUJO_LECTURA_AUSENTE;
  std::lock_guard<std::recursive_mutex> h(retencion);
  std::lock_guard<std::mutex> g(cerrojo);
  if (!preparar()) return ausente(reg);
  const uint8_t s = ++secuencia;
  const uint8_t d[2] = {s, static_cast<uint8_t>(reg)};
  Trama v;
  if (!enviar(FLUJO_LEER, d, 2) || !respuesta(FLUJO_VALOR, s, 2, &v)) return ausente(reg);
  return v.datos[1];
}

int32_t flujo_instalado() {
  std::lock_guard<std::recursive_mutex> h(retencion);
  std::lock_guard<std::mutex> g(cerrojo);
  return abrir() ? 1 : 0;
}

// RETENER goes out before the first message of the hold, not at once: the binding holds
// the board around work that may make no access at all, and an empty hold need not cross.
void flujo_retener() {
  retencion.lock();  // held until the matching flujo_soltar
  ++profundidad;
}

void flujo_soltar() {
  // Only the holding thread lets go: another thread's try_lock fails, and a soltar
  // without a retener finds the depth at 0.
  if (!retencion.try_lock()) return;
  if (profundidad == 0) {
    retencion.unlock();
    return;
  }
  if (--profundidad == 0) {
    std::lock_guard<std::mutex> g(cerrojo);
    if (retener_enviado && estado == ABIERTO) enviar(FLUJO_SOLTAR, nullptr, 0);
    retener_enviado = retener_pendiente = false;
  }
  retencion.unlock();
  retencion.unlock();
}

int32_t flujo_lote(const uint8_t* ops, int32_t n, uint8_t* leidos) {
  if (n < 0 || (n > 0 && !ops)) return -1;
  int32_t lecturas = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t op = ops[2 * i];
    if ((op & 0xF0) == FLUJO_OP_LEER && (op & 0x0F) <= 2)
      ++lecturas;
    else if (!((op & 0xF0) == FLUJO_OP_ESCRIBIR && (op & 0x0F) <= 2) && op != FLUJO_OP_PAUSA)
      return -1;
  }
  if (lecturas > 0 && !leidos) return -1;
  std::lock_guard<std::recursive_mutex> h(retencion);
  std::lock_guard<std::mutex> g(cerrojo);
  int32_t hechas = 0;  // values written to leidos
  if (preparar()) {
    // More operations than one LOTE may carry: several, held whole. When they fit in
    // what the peer can take in flight they all go out before any answer is waited for:
    // one round trip for the whole sequence. Otherwise each waits for its answer.
    // A 1.2 peer takes them as one batch in several frames (LOTE_SIGUE, ..., LOTE): it
    // holds the board for the whole of it and answers every read at once, one answer.
    const int32_t lotes = (n + max_operaciones - 1) / max_operaciones;
    const bool seguido = lotes > 1 && lotes <= LOTES_DE_UNA && menor_sesion >= 2 &&
                         lecturas <= FLUJO_MAX_LECTURAS && 5 * lotes + 2 * n + LARGO_PING <= sitio;
    const bool varios = n > max_operaciones && compartido && !seguido;
    const int32_t total = 5 * lotes + 2 * n + (varios ? 8 : 0);
    const bool de_una = lotes > 1 && lotes <= LOTES_DE_UNA && total + LARGO_PING <= sitio;
    bool bien = !de_una || n_vuelo == 0 || n_vuelo + total + LARGO_PING <= sitio || confirmar();
    bien = bien && (!varios || profundidad > 0 || enviar(FLUJO_RETENER, nullptr, 0));
    uint8_t pedidos[LOTES_DE_UNA], lecturas_de[LOTES_DE_UNA];
    int32_t n_pedidos = 0;
    for (int32_t i = 0; bien && i < n; i += max_operaciones) {
      int32_t m = n - i < max_operaciones ? n - i : max_operaciones;
      uint8_t d[FLUJO_MAX_DATOS];
      const uint8_t s = ++secuencia;
      d[0] = s;
      int32_t r = 0;
      for (int32_t j = 0; j < m; ++j) {
        d[1 + 2 * j] = ops[2 * (i + j)];
        d[2 + 2 * j] = ops[2 * (i + j) + 1];
        if ((ops[2 * (i + j)] & 0xF0) == FLUJO_OP_LEER) ++r;
      }
      const bool ultimo = i + m >= n;
      bien = enviar(seguido && !ultimo ? FLUJO_LOTE_SIGUE : FLUJO_LOTE, d,
                    static_cast<uint8_t>(1 + 2 * m));
      Trama res;
      if (seguido) {
        if (bien && ultimo && lecturas > 0) {  // the last frame's answer holds them all
          pedidos[n_pedidos] = s;
          lecturas_de[n_pedidos++] = static_cast<uint8_t>(lecturas);
        }
      } else if (bien && r > 0 && de_una) {
        pedidos[n_pedidos] = s;
        lecturas_de[n_pedidos++] = static_cast<uint8_t>(r);
      } else if (bien && r > 0) {
        bien = respuesta(FLUJO_RESULTADO, s, static_cast<uint8_t>(1 + r), &res);
        for (int32_t k = 0; bien && k < r; ++k) leidos[hechas++] = res.datos[1 + k];
      }
    }
    if (bien && varios && profundidad == 0) bien = enviar(FLUJO_SOLTAR, nullptr, 0);
    for (int32_t p = 0; bien && p < n_pedidos; ++p) {
      Trama res;
      bien = respuesta(FLUJO_RESULTADO, pedidos[p], static_cast<uint8_t>(1 + lecturas_de[p]), &res);
      for (int32_t k = 0; bien && k < lecturas_de[p]; ++k) leidos[hechas++] = res.datos[1 + k];
    }
  }
  // What did not come back reads as an absent board.
  for (int32_t i = 0, k = 0; i < n; ++i) {
    uint8_t op = ops[2 * i];
    if ((op & 0xF0) != FLUJO_OP_LEER) continue;
    if (k++ >= hechas) leidos[k - 1] = ausente(op & 0x0F);
  }
  return lecturas;
}

void flujo_cerrar() {
  parar_el_latido();
  // Bounded: a thread inside an exchange ends it within its time-out.
  // (Polled rather than a timed lock: the thread sanitizer does not see those.)
  bool tomado = cerrojo.try_lock();
  for (int32_t ms = 0; !tomado && ms < RESPUESTA_MS + ESCRITURA_MS; ms += 5) {
    flujo_dormir_ms(5);
    tomado = cerrojo.try_lock();
  }
  if (!tomado) return;
  if (estado == ABIERTO) {
    const uint8_t fin = FLUJO_ADIOS_FIN;
    uint8_t trama[FLUJO_MAX_TRAMA];
    int n = flujo_armar(trama, FLUJO_ADIOS, &fin, 1);
    transporte_escribir(&t, trama, n, 200);
  }
  transporte_cerrar(&t);
  if (estado != SIN_ELEGIR) estado = CERRADO;
  cerrojo.unlock();
}

const char* flujo_destino() { return destino; }
bool flujo_es_dispositivo() { return es_dispositivo(destino); }
const BackendIO* backend_flujo() { return &backend; }
const char* flujo_mensajes() { return mensajes; }
int32_t flujo_seguridad_pedida() { return seguridad; }
