// SPDX-License-Identifier: MIT
#include "servidor_red.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "fichas_red.h"
#include "plazas_red.h"
#include "protocolo_flujo.h"
#include "servidor_fd.h"
#include "escucha_red.h"
#include "texto_io.h"
#include "turnos_red.h"

namespace {

std::mutex cerrojo_tablero;  // the board: the driver's steps and the outputs off
TableroServido tablero_servido;
const BackendIO* io_servido = nullptr;
uint8_t anuncio[FLUJO_MAX_TRAMA];
int32_t largo_anuncio = 0;

// Connections by kind: without a token yet (in all and per address), students' and the
// teacher's with one.
enum ClaseConexion { SIN_FICHA = 0, DE_ALUMNO = 1, DE_DOCENTE = 2 };
enum : int32_t { MAS_QUE_LA_COLA = 16, MAX_DOCENTE = 8 };
std::mutex cerrojo_conexiones;
int32_t de_alumnos = 0, de_docente = 0;
PlazasEspera sin_ficha;  // the strangers' places, in all and per address
int32_t siguiente_id = 1;
int32_t max_alumnos = 48;

SSL_CTX* contexto = nullptr;
int escucha = -1;

using Reloj = std::chrono::steady_clock;
int64_t ahora_ns() { return servidor_reloj_ns(); }

void decir(const std::string& linea) { std::fprintf(stderr, "tablero: %s\n", linea.c_str()); }

// ---- TLS on a non-blocking socket ----

struct Conexion {
  int fd;
  SSL* ssl;
  std::string direccion;
  int32_t id;
  int32_t plaza;  // its place among the strangers, 0 once it has left it
  ClaseConexion clase;
  Reloj::time_point aceptada;
};

// A connection that showed a token leaves the strangers' count for its own; false when
// the students' is full.
bool con_ficha(Conexion& c, bool docente) {
  std::lock_guard<std::mutex> l(cerrojo_conexiones);
  if (docente ? de_docente >= MAX_DOCENTE : de_alumnos >= max_alumnos) return false;
  bool seguia = plazas_dejar(&sin_ficha, c.plaza);
  c.plaza = 0;
  if (!seguia) return false;  // pushed out meanwhile: its socket is shut already
  ++(docente ? de_docente : de_alumnos);
  c.clase = docente ? DE_DOCENTE : DE_ALUMNO;
  return true;
}

bool esperar(Conexion& c, int r, int ms) {
  int e = SSL_get_error(c.ssl, r);
  short que = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
  if (!que) return false;
  pollfd p{c.fd, que, 0};
  return poll(&p, 1, ms) == 1;
}

// Bytes read: >0, 0 none within ms, -1 the stream ended or failed.
int leer(Conexion& c, uint8_t* buf, int n, int ms) {
  if (SSL_pending(c.ssl) == 0) {
    pollfd p{c.fd, POLLIN, 0};
    int r = poll(&p, 1, ms);
    if (r == 0) return 0;
    if (r < 0) return errno == EINTR ? 0 : -1;
  }
  int r = SSL_read(c.ssl, buf, n);
  if (r > 0) return r;
  int e = SSL_get_error(c.ssl, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
  return -1;
}

// A peer that does not take its bytes within 2 s is let go: it never holds the others.
bool escribir(Conexion& c, const uint8_t* datos, int n) {
  auto hasta = Reloj::now() + std::chrono::seconds(2);
  int hecho = 0;
  while (hecho < n) {
    int w = SSL_write(c.ssl, datos + hecho, n - hecho);
    if (w > 0) {
      hecho += w;
      continue;
    }
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(hasta - Reloj::now()).count());
    if (ms <= 0 || !esperar(c, w, ms)) return false;
  }
  return true;
}

bool trama(Conexion& c, uint8_t tipo, const uint8_t* datos, uint8_t len) {
  uint8_t t[FLUJO_MAX_TRAMA];
  int n = flujo_armar(t, tipo, datos, len);
  return escribir(c, t, n);
}

bool adios(Conexion& c, uint8_t motivo) { return trama(c, FLUJO_ADIOS, &motivo, 1); }

// ---- Before the turn: the token, HOLA, the queue ----

// Reads until one whole frame (good or bad) or the deadline. 1 good, 0 bad (also a
// frame cut by a second of silence, as on any socket), -1 ended.
int siguiente_trama(Conexion& c, FlujoReceptor& rx, Reloj::time_point hasta) {
  uint8_t b;
  auto ultimo = Reloj::now();
  while (Reloj::now() < hasta) {
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(hasta - Reloj::now()).count());
    int n = leer(c, &b, 1, ms > 200 ? 200 : (ms < 1 ? 1 : ms));
    if (n < 0) return -1;
    if (n == 0) {
      if (rx.n > 0 && Reloj::now() - ultimo >= std::chrono::seconds(1)) {
        flujo_receptor_silencio(&rx);
        return 0;
      }
      continue;
    }
    ultimo = Reloj::now();
    int e = flujo_receptor_byte(&rx, b);
    if (e == FLUJO_TRAMA) return 1;
    if (e == FLUJO_MALA) return 0;  // nothing bad is acted on: the caller refuses
  }
  return -1;
}

void rechazar(Conexion& c, const char* por_que) {
  int32_t seguidos = 0;
  int32_t ms = fichas_fallo(c.direccion, &seguidos);
  char linea[256];
  std::snprintf(linea, sizeof linea, _("refused a client from %s: %s (%d in a row)"),
                c.direccion.c_str(), por_que, seguidos);
  decir(linea);
  // The answer comes late for an address that keeps failing; its thread waits, no other.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  trama(c, FLUJO_NEGADA, nullptr, 0);
  adios(c, FLUJO_ADIOS_FIN);
}

// ---- The turn ----

enum { RESTO_MAXIMO = 4096 };  // bytes held from a driver the core has not taken yet

void turno(Conexion& c, const uint8_t* hola, int largo_hola) {
  SesionServidor* s = new SesionServidor;
  {
    std::lock_guard<std::mutex> l(cerrojo_tablero);
    sesion_iniciar(s, &tablero_servido, ahora_ns());
    int32_t n = 0;
    sesion_salida(s, &n);
    sesion_enviado(s, n < largo_anuncio ? n : largo_anuncio);  // announced already
    sesion_recibir(s, hola, largo_hola, ahora_ns());
  }
  static uint8_t vacio = 0;
  uint8_t resto[RESTO_MAXIMO];
  int32_t n_resto = 0;
  bool perdida = false;
  int32_t motivo = -1;
  for (;;) {
    int32_t n = 0;
    const uint8_t* sal = sesion_salida(s, &n);
    if (n > 0) {
      if (!escribir(c, sal, n)) {
        perdida = true;
        break;
      }
      std::lock_guard<std::mutex> l(cerrojo_tablero);
      sesion_enviado(s, n);
      if (n_resto > 0)
        sesion_dar(s, resto, &n_resto, ahora_ns());  // room again: it takes what it held
      continue;
    }
    if (sesion_terminada(s)) break;
    if (turnos_terminado(c.id, &motivo)) break;
    // A driver that says nothing (only good frames are life) is stopped or hung, and its turn goes
    // to the next one: with the fail-safe after three times its time (2 s at least; its outputs are
    // off already, and a live io client PINGs every third of that time), without it after
    // RED_SILENCIO_NS.
    {
      int64_t limite = RED_SILENCIO_NS;
      if (s->seguridad_ns > 0)
        limite = 3 * s->seguridad_ns < 2000000000LL ? 2000000000LL : 3 * s->seguridad_ns;
      if (ahora_ns() - s->ultima_vida_ns > limite) {
        motivo = FLUJO_FIN_SILENCIO;
        break;
      }
    }
    int64_t plazo = sesion_plazo(s);
    int ms = 100;
    if (plazo != INT64_MAX) {
      int64_t falta = (plazo - ahora_ns()) / 1000000;
      if (falta < ms) ms = falta < 0 ? 0 : static_cast<int>(falta);
    }
    int leidos = 0;
    if (n_resto < RESTO_MAXIMO) {
      leidos = leer(c, resto + n_resto, RESTO_MAXIMO - n_resto, ms);
      if (leidos < 0) {
        perdida = true;
        break;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms ? ms : 1));
    }
    n_resto += leidos;
    std::lock_guard<std::mutex> l(cerrojo_tablero);
    // Checked under the board's lock: once the teacher's stop has switched the outputs
    // off, this driver writes nothing more.
    if (turnos_terminado(c.id, &motivo)) break;
    sesion_dar(s, resto, &n_resto, ahora_ns());
    sesion_tiempo(s, ahora_ns());
  }
  {
    std::lock_guard<std::mutex> l(cerrojo_tablero);
    sesion_cerrar(s, ahora_ns());
    for (int i = 0; i < 400 && !sesion_liberable(s); ++i) {  // lets its hold go; bounded
      sesion_tiempo(s, ahora_ns());
      sesion_recibir(s, &vacio, 0, ahora_ns());
    }
  }
  if (!perdida && motivo >= 0) {
    uint8_t m = static_cast<uint8_t>(motivo);
    trama(c, FLUJO_FIN_TURNO, &m, 1);
    adios(c, FLUJO_ADIOS_FIN);
  } else if (!perdida) {
    int32_t n = 0;
    const uint8_t* sal = sesion_salida(s, &n);
    if (n > 0) escribir(c, sal, n);
  }
  delete s;
  turnos_dejar(c.id);  // outputs off, then the next turn
  char linea[200];
  std::snprintf(linea, sizeof linea, _("turn of client %d ended: outputs off"), c.id);
  decir(linea);
}


void lleno(Conexion& c) {
  uint8_t d[2] = {FLUJO_ADIOS_LLENO,
                  static_cast<uint8_t>(std::min<int32_t>(turnos_esperando(), 255))};
  trama(c, FLUJO_ADIOS, d, 2);
}

void atender(Conexion& c, int32_t plazo_ficha_ms) {
  // TLS and the token within the time a stranger may hold a place.
  auto hasta = c.aceptada + std::chrono::milliseconds(plazo_ficha_ms);
  int r;
  while ((r = SSL_accept(c.ssl)) != 1) {
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(hasta - Reloj::now()).count());
    if (ms <= 0 || !esperar(c, r, ms)) return;  // not TLS, or too slow: closed unanswered
  }
  if (!escribir(c, anuncio, largo_anuncio)) return;
  FlujoReceptor rx;
  flujo_receptor_iniciar(&rx);
  int e = siguiente_trama(c, rx, hasta);
  if (e < 0) return;
  std::string nombre;
  RolFicha rol = e == 1 && rx.tipo == FLUJO_FICHA ? fichas_comprobar(rx.datos, rx.len, &nombre)
                                                  : FICHA_NINGUNA;
  if (rol != FICHA_ALUMNO && rol != FICHA_DOCENTE) {
    rechazar(c, e == 1 && rx.tipo == FLUJO_FICHA ? _("wrong token") : _("no token"));
    return;
  }
  fichas_acierto(c.direccion);
  if (!con_ficha(c, rol == FICHA_DOCENTE)) {
    lleno(c);
    return;
  }
  const std::string ficha = nombre;
  const bool codigo = nombre == FICHAS_NOMBRE_CODIGO;
  if (rol == FICHA_ALUMNO) nombre += "#" + std::to_string(c.id);
  // Now HOLA (or the teacher's orders first).
  uint8_t hola[FLUJO_MAX_TRAMA];
  int largo_hola = 0;
  for (int32_t antes_de_hola = 0; largo_hola == 0; ++antes_de_hola) {
    if (antes_de_hola >= 32) {  // orders and errors do not keep a connection for ever
      adios(c, FLUJO_ADIOS_ERRORES);
      return;
    }
    e = siguiente_trama(c, rx, Reloj::now() + std::chrono::seconds(10));
    if (e < 0) return;
    if (e == 0) {
      uint8_t d[2] = {rx.error, 0};
      trama(c, FLUJO_ERROR, d, 2);
      continue;
    }
    if (rx.tipo == FLUJO_HOLA) {
      largo_hola = flujo_armar(hola, rx.tipo, rx.datos, rx.len);
    } else if (rx.tipo == FLUJO_ORDEN && rx.len == 1 && rol == FICHA_DOCENTE &&
               (rx.datos[0] == FLUJO_ORDEN_PARAR || rx.datos[0] == FLUJO_ORDEN_TERMINAR)) {
      red_ordenar(rx.datos[0], false);
    } else if (rx.tipo == FLUJO_ADIOS) {
      return;
    } else {
      uint8_t d[2] = {
          static_cast<uint8_t>(rx.tipo == FLUJO_ORDEN ? FLUJO_ERR_OPERACION : FLUJO_ERR_SIN_HOLA),
          rx.tipo};
      if (!trama(c, FLUJO_ERROR, d, 2)) return;
    }
  }
  switch (turnos_pedir(c.id, nombre, ficha, codigo, rol == FICHA_DOCENTE)) {
    case TURNO_DADO: break;
    case TURNO_LLENO: lleno(c); return;
    case TURNO_REPETIDO: adios(c, FLUJO_ADIOS_REPETIDA); return;
  }
  // Waiting: its place said at once, when it changes, and every 500 ms.
  int32_t dicho = -3;
  auto ultimo = Reloj::now();
  for (;;) {
    int32_t lugar = turnos_lugar(c.id, 100);
    if (lugar == -1) break;
    if (lugar == -2) return;
    if (lugar != dicho || Reloj::now() - ultimo >= std::chrono::milliseconds(500)) {
      uint8_t b = static_cast<uint8_t>(lugar > 255 ? 255 : lugar);
      if (!trama(c, FLUJO_ESPERA, &b, 1)) {
        turnos_dejar(c.id);
        return;
      }
      dicho = lugar;
      ultimo = Reloj::now();
    }
    uint8_t basura[256];
    int n = leer(c, basura, sizeof basura, 0);  // a waiting client sends nothing; gone?
    if (n < 0) {
      turnos_dejar(c.id);
      return;
    }
  }
  turno(c, hola, largo_hola);
}

void hilo_conexion(Conexion c, int32_t plazo_ficha_ms) {
  if (c.ssl) atender(c, plazo_ficha_ms);
  if (c.ssl) {
    SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
  }
  // A close with the peer's bytes unread would reset the connection and lose our last
  // frames (NEGADA, FIN_TURNO, ADIOS) on their way: the end is said first, and what the
  // peer still sends is dropped until it closes too (half a second at most).
  shutdown(c.fd, SHUT_WR);
  auto hasta = Reloj::now() + std::chrono::milliseconds(500);
  uint8_t tirar[4096];
  while (Reloj::now() < hasta) {
    pollfd p{c.fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = recv(c.fd, tirar, sizeof tirar, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  if (c.plaza) plazas_dejar(&sin_ficha, c.plaza);
  close(c.fd);
  std::lock_guard<std::mutex> l(cerrojo_conexiones);
  if (c.clase == DE_ALUMNO) {
    --de_alumnos;
  } else if (c.clase == DE_DOCENTE) {
    --de_docente;
  }
}


}  // namespace

void red_ordenar(uint8_t orden, bool desde_vista) {
  // Said after the act, with who drove: the log is the teacher's record of the class.
  std::string quien = turnos_estado().conductor;
  char linea[256];
  if (orden == FLUJO_ORDEN_PARAR) {
    turnos_parar();
    std::snprintf(linea, sizeof linea,
                  desde_vista ? _("view: the teacher stopped everything: outputs off (%s drove)")
                              : _("the teacher stopped everything: outputs off (%s drove)"),
                  quien.empty() ? _("nobody") : quien.c_str());
  } else {
    turnos_terminar();
    std::snprintf(linea, sizeof linea,
                  desde_vista ? _("view: the teacher ended the turn (%s drove)")
                              : _("the teacher ended the turn (%s drove)"),
                  quien.empty() ? _("nobody") : quien.c_str());
  }
  decir(linea);
}

void red_bloquear_tablero() { cerrojo_tablero.lock(); }
void red_desbloquear_tablero() { cerrojo_tablero.unlock(); }

void red_apagar() {
  std::lock_guard<std::mutex> l(cerrojo_tablero);
  if (!io_servido) return;
  if (io_servido->retener) io_servido->retener();
  io_servido->escribir(890, 7);
  io_servido->escribir(888, 0);
  if (io_servido->soltar) io_servido->soltar();
}

bool red_escuchar(const OpcionesRed& o, int32_t* puerto, std::string* error) {
  int fd = red_socket_escucha(o.direccion, o.puerto, 64, false, puerto, error);
  if (fd < 0) return false;
  contexto = red_contexto_servidor(o.certificado, o.clave);
  if (!contexto) {
    *error = o.certificado + ": " + _("the certificate or its key cannot be used");
    close(fd);
    return false;
  }
  escucha = fd;
  io_servido = o.io;
  // The core's own hold limit (FLUJO_RETENCION_MAX_MS): a network driver's hold lasts 2 s.
  servidor_tablero_iniciar(&tablero_servido, o.io, FLUJO_CLASE_RED);
  // The announcement every client gets first: the core's own, taken from a session that
  // never runs.
  SesionServidor* s = new SesionServidor;
  sesion_iniciar(s, &tablero_servido, ahora_ns());
  int32_t n = 0;
  const uint8_t* sal = sesion_salida(s, &n);
  largo_anuncio = n > FLUJO_MAX_TRAMA ? FLUJO_MAX_TRAMA : n;
  std::memcpy(anuncio, sal, static_cast<size_t>(largo_anuncio));
  delete s;
  servidor_tablero_iniciar(&tablero_servido, o.io, FLUJO_CLASE_RED);
  turnos_configurar(o.max_cola, o.segundos_turno, red_apagar);
  max_alumnos = o.max_cola + MAS_QUE_LA_COLA;
  return true;
}

int red_servir(const OpcionesRed& o, const std::atomic<bool>* parar) {
  fcntl(escucha, F_SETFL, fcntl(escucha, F_GETFL) | O_NONBLOCK);
  plazas_configurar(&sin_ficha, o.max_pendientes, o.max_pendientes_por_direccion);
  while (!parar->load()) {
    std::string quien;
    int fd = red_aceptar(escucha, &quien);
    if (fd < 0) continue;
    Conexion c{fd, nullptr, quien, 0, 0, SIN_FICHA, Reloj::now()};
    c.plaza = plazas_tomar(&sin_ficha, fd, quien);
    if (!c.plaza) {
      // Over the strangers' bounds: closed at once, nothing held. Each of those places
      // frees within plazo_ficha_ms, and the io client tries again for a while.
      close(fd);
      continue;
    }
    {
      std::lock_guard<std::mutex> g(cerrojo_conexiones);
      c.id = siguiente_id++;
    }
    int uno = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    c.ssl = SSL_new(contexto);
    if (c.ssl) SSL_set_fd(c.ssl, fd);
    std::thread(hilo_conexion, c, o.plazo_ficha_ms).detach();
  }
  turnos_cerrar();
  // The driver says why to its client before the process ends (it looks every 100 ms).
  for (int i = 0; i < 20 && !turnos_estado().conductor.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}
