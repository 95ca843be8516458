// SPDX-License-Identifier: MIT
#include "http_vista.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "escucha_red.h"
#include "plazas_red.h"
#include "texto_io.h"

namespace {

using Reloj = std::chrono::steady_clock;

// Serves HTTPS with one thread that accepts and a detached thread per connection, which reads a
// single request, runs the matching route and writes its answer or stream. http_arrancar fills
// contexto, escucha and las_rutas before it starts aceptador; the threads then read them without a
// lock, so they must not change while connections are served. aceptar counts a connection and
// takes its reading place, and atender gives both back: the place once reading is over, the count
// after the socket is closed. Setting parando ends the accept loop and the streams.
SSL_CTX* contexto = nullptr;
int escucha = -1;
std::atomic<bool> parando{false};
std::thread aceptador;
std::vector<RutaHttp> las_rutas;

// The connections, in all and per peer address; those still bringing their request apart.
std::mutex cerrojo;
int32_t conexiones = 0;
std::map<std::string, int32_t> de_direccion;
PlazasEspera leyendo;

// Undoes the two increments made in aceptar, so it must run exactly once per counted connection.
// Erasing an address at zero keeps the map no larger than the number of open connections.
void irse(const std::string& quien) {
  std::lock_guard<std::mutex> l(cerrojo);
  --conexiones;
  if (--de_direccion[quien] <= 0) de_direccion.erase(quien);
}

// A deadline already past gives 0 and not a negative number, which poll would take as waiting
// without end. Less than a whole millisecond left also counts as 0.
int32_t ms_hasta(Reloj::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Reloj::now()).count();
  return ms < 0 ? 0 : static_cast<int32_t>(ms);
}

// Waits for the socket as TLS asks, until `hasta`; false on a failure or the time.
bool esperar(SSL* ssl, int fd, int r, Reloj::time_point hasta) {
  int e = SSL_get_error(ssl, r);
  // The direction comes from TLS and not from the call that was made: a write may have to wait for
  // input and a read for room to send. Any other error leaves que at 0 and ends the wait as a
  // failure.
  short que = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
  int ms = ms_hasta(hasta);
  if (!que || ms <= 0) return false;
  pollfd p{fd, que, 0};
  return poll(&p, 1, ms) == 1;
}

// All of s within 2 s: a peer that does not read is let go.
bool escribir(SSL* ssl, int fd, const std::string& s) {
  // The deadline is set once for the whole string, so a peer that takes a few bytes at a time gets
  // no extra time.
  auto hasta = Reloj::now() + std::chrono::seconds(2);
  size_t hecho = 0;
  while (hecho < s.size()) {
    // 16384 bytes is the most that one TLS record carries. After a wait, hecho has not moved, so
    // SSL_write is repeated with the same bytes and length, as OpenSSL requires of a retry.
    size_t n = s.size() - hecho < 16384 ? s.size() - hecho : 16384;
    int w = SSL_write(ssl, s.data() + hecho, static_cast<int>(n));
    if (w > 0) {
      hecho += static_cast<size_t>(w);
      continue;
    }
    if (!esperar(ssl, fd, w, hasta)) return false;
  }
  return true;
}

const char* razon(int32_t estado) {
  switch (estado) {
    case 200: return "OK";
    case 204: return "No Content";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

bool es_token(const std::string& s) {
  if (s.empty()) return false;
  // The characters are taken as unsigned because isalnum is undefined for the negative values that
  // a plain char can hold.
  for (unsigned char c : s)
    if (!std::isalnum(c) && !std::strchr("!#$%&'*+-.^_`|~", c)) return false;
  return true;
}

// Reads and checks the whole request before `hasta`: 0 when it is whole, else the status
// that refuses it (-1: nothing to answer, the peer is gone).
int32_t leer_peticion(SSL* ssl, int fd, Reloj::time_point hasta, PeticionHttp& p) {
  std::string buf;
  char b[2048];
  size_t fin = std::string::npos;
  while (fin == std::string::npos) {
    int n = SSL_read(ssl, b, sizeof b);
    if (n > 0) {
      // The blank line may be split between two reads, so the search steps back three bytes. With
      // 100 bytes ending in "\r\n\r", it starts at 97 and finds the end once "\n" arrives.
      size_t desde = buf.size() < 3 ? 0 : buf.size() - 3;
      buf.append(b, static_cast<size_t>(n));
      fin = buf.find("\r\n\r\n", desde);
      // Once the end is found only the header part is measured, since the same read may have
      // brought some of the body. Until then everything received counts, so headers that never end
      // are stopped as well.
      if ((fin == std::string::npos ? buf.size() : fin + 4) >
          static_cast<size_t>(HTTP_MAX_CABECERAS))
        return 431;
      continue;
    }
    int e = SSL_get_error(ssl, n);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return -1;
    // esperar gives false both when time runs out and when the socket fails; the clock tells them
    // apart, and only a late peer gets a 408.
    if (!esperar(ssl, fd, n, hasta)) return ms_hasta(hasta) <= 0 ? 408 : -1;
  }
  // The request line, then "Name: value" lines, at most HTTP_MAX_LINEAS of them.
  size_t linea = buf.find("\r\n");
  std::string primera = buf.substr(0, linea);
  // The first and last spaces bound the target: in "GET /x HTTP/1.1" they are at 3 and 6, which
  // leaves "/x". With a single space both searches find the same one, and the line is refused.
  size_t a = primera.find(' '), z = primera.rfind(' ');
  if (a == std::string::npos || a == z) return 400;
  p.metodo = primera.substr(0, a);
  std::string destino = primera.substr(a + 1, z - a - 1);
  std::string version = primera.substr(z + 1);
  if (!es_token(p.metodo) || destino.empty() || destino[0] != '/' ||
      version.compare(0, 7, "HTTP/1.") != 0)
    return 400;
  // The query is cut off and not kept, so "/x?a=1" matches the route "/x" and the handler does not
  // see "a=1".
  p.ruta = destino.substr(0, destino.find('?'));
  size_t largo_cuerpo = 0;
  int32_t lineas = 0;
  // fin is where the last header line ends, so the bound fin + 2 still takes in that line. With no
  // headers at all, linea equals fin and the loop does not run.
  for (size_t i = linea + 2; i < fin + 2;) {
    size_t j = buf.find("\r\n", i);
    if (++lineas > HTTP_MAX_LINEAS) return 431;
    std::string l = buf.substr(i, j - i);
    i = j + 2;
    size_t dos = l.find(':');
    if (dos == std::string::npos || !es_token(l.substr(0, dos))) return 400;
    size_t v = l.find_first_not_of(" \t", dos + 1);
    size_t w = l.find_last_not_of(" \t");
    std::string nombre = l.substr(0, dos),
                valor = v == std::string::npos ? "" : l.substr(v, w - v + 1);
    if (strcasecmp(nombre.c_str(), "Transfer-Encoding") == 0)
      return 400;  // nothing of ours sends one
    if (strcasecmp(nombre.c_str(), "Content-Length") == 0) {
      // At most nine digits keeps the number within a long whatever its size, so atol cannot
      // overflow before the comparison with HTTP_MAX_CUERPO.
      if (valor.empty() || valor.size() > 9 ||
          valor.find_first_not_of("0123456789") != std::string::npos)
        return 400;
      largo_cuerpo = static_cast<size_t>(std::atol(valor.c_str()));
      if (largo_cuerpo > static_cast<size_t>(HTTP_MAX_CUERPO)) return 413;
    }
    p.cabeceras.emplace_back(nombre, valor);
  }
  // The body starts with whatever came in behind the headers; the loop reads only what is still
  // missing. Without a Content-Length the expected size is 0, and a single byte here ends in 400.
  p.cuerpo = buf.substr(fin + 4);
  while (p.cuerpo.size() < largo_cuerpo) {
    int n = SSL_read(ssl, b, sizeof b);
    if (n > 0) {
      p.cuerpo.append(b, static_cast<size_t>(n));
      continue;
    }
    int e = SSL_get_error(ssl, n);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return -1;
    if (!esperar(ssl, fd, n, hasta)) return ms_hasta(hasta) <= 0 ? 408 : -1;
  }
  if (p.cuerpo.size() > largo_cuerpo) return 400;  // a second request behind it: one per connection
  return 0;
}

std::string cabeza(const RespuestaHttp& r, bool con_largo) {
  std::string s = "HTTP/1.1 " + std::to_string(r.estado) + " " + razon(r.estado) + "\r\n";
  s += "Content-Type: " + r.tipo + "\r\n";
  // A stream's length is not known when its head is sent, so the field is left out and the closing
  // of the connection marks the end.
  if (con_largo) s += "Content-Length: " + std::to_string(r.cuerpo.size()) + "\r\n";
  for (const auto& c : r.cabeceras) s += c.first + ": " + c.second + "\r\n";
  return s + "Connection: close\r\n\r\n";
}

// Owns fd and the reading place, and gives back both on every path, as well as the connection
// count.
void atender(int fd, std::string quien, int32_t plaza) {
  // One deadline covers the handshake, the headers and the body: if TLS takes 1 s of the 3, the
  // request has 2 left.
  auto hasta = Reloj::now() + std::chrono::milliseconds(HTTP_PLAZO_MS);
  bool leida = false;
  SSL* ssl = SSL_new(contexto);
  if (ssl) {
    SSL_set_fd(ssl, fd);
    int r;
    bool hecho = true;
    while ((r = SSL_accept(ssl)) != 1)
      if (!esperar(ssl, fd, r, hasta)) {
        hecho = false;
        break;
      }
    PeticionHttp p;
    p.direccion = quien;
    int32_t fallo = hecho ? leer_peticion(ssl, fd, hasta, p) : -1;
    // Pushed out for a newcomer meanwhile: its socket is shut, nothing more to do.
    if (!plazas_dejar(&leyendo, plaza)) fallo = -1;
    leida = true;
    if (fallo > 0) {
      RespuestaHttp r;
      r.estado = fallo;
      escribir(ssl, fd, cabeza(r, true));
    } else if (fallo == 0) {
      RespuestaHttp res;
      // The first route with the same method and path wins. When none matches, res keeps its
      // defaults and goes out as an empty 404.
      for (const RutaHttp& ruta : las_rutas)
        if (p.metodo == ruta.metodo && p.ruta == ruta.ruta) {
          ruta.manejador(p, res);
          break;
        }
      if (!res.flujo) {
        escribir(ssl, fd, cabeza(res, true) + res.cuerpo);
      } else {
        std::string texto;
        bool sigue = escribir(ssl, fd, cabeza(res, false));
        // The loop does not pause by itself, so flujo has to set the pace, and parando is seen
        // only when it returns. An empty text writes nothing, so a peer that has left is noticed
        // only at a later write.
        while (sigue && !parando.load()) {
          texto.clear();
          if (!res.flujo(&texto)) break;
          sigue = texto.empty() || escribir(ssl, fd, texto);
        }
      }
      // Runs after a failed write too, and for a plain answer that set it, so what a handler
      // releases here is released however the sending went.
      if (res.al_cerrar) res.al_cerrar();
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  // Without an SSL object the place was not given back above, and it would stay taken.
  if (!leida) plazas_dejar(&leyendo, plaza);
  // Our last bytes reach the peer before the close: what it still sends is dropped
  // until it closes too (half a second at most).
  shutdown(fd, SHUT_WR);
  // Closing a socket with unread input can make TCP send a reset, which may destroy an answer the
  // peer has not read yet.
  auto tope = Reloj::now() + std::chrono::milliseconds(500);
  char tirar[4096];
  while (Reloj::now() < tope) {
    pollfd q{fd, POLLIN, 0};
    if (poll(&q, 1, 50) <= 0) continue;
    ssize_t n = recv(fd, tirar, sizeof tirar, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  close(fd);
  irse(quien);
}

void aceptar() {
  // parando is looked at only between calls to red_aceptar, so stopping waits for the current call
  // to return.
  while (!parando.load()) {
    std::string quien;
    int fd = red_aceptar(escucha, &quien);
    if (fd < 0) continue;
    int32_t plaza = 0;
    {
      // The bounds are tested and the counts raised under one lock, so irse cannot change them in
      // between. plazas_tomar comes last in the condition: a place taken before another bound
      // refused the connection would not be given back.
      std::lock_guard<std::mutex> g(cerrojo);
      auto suyas = de_direccion.find(quien);
      if (conexiones >= HTTP_MAX_CONEXIONES ||
          (suyas != de_direccion.end() && suyas->second >= HTTP_MAX_POR_DIRECCION) ||
          !(plaza = plazas_tomar(&leyendo, fd, quien))) {
        close(fd);  // over a bound: refused at once, nothing held
        continue;
      }
      ++conexiones;
      ++de_direccion[quien];
    }
    // A send buffer of 32 KB bounds what a watcher that stopped reading holds before its
    // 2 s write time-out drops it.
    int envio = 32 * 1024, uno = 1;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &envio, sizeof envio);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    // The thread gets its own copy of quien, which ends with this turn of the loop. Nothing joins
    // it, and from here on atender is the one that closes fd.
    std::thread(atender, fd, quien, plaza).detach();
  }
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PeticionHttp::cabecera(const char* nombre) const {
  for (const auto& c : cabeceras)
    if (strcasecmp(c.first.c_str(), nombre) == 0) return c.second;
  return "";
}

// Looks only in the body, and compares names as they were sent, without decoding them. In
// "segundos=90" the name fills the first 8 bytes, "=" is at 8 and the value is "90". A field that
// is only the name counts as present with an empty value, and of repeated fields the first wins.
bool PeticionHttp::parametro(const char* nombre, std::string* valor) const {
  size_t largo = std::strlen(nombre);
  for (size_t i = 0; i <= cuerpo.size();) {
    size_t fin = cuerpo.find('&', i);
    if (fin == std::string::npos) fin = cuerpo.size();
    if (fin - i > largo && cuerpo.compare(i, largo, nombre) == 0 && cuerpo[i + largo] == '=') {
      valor->clear();
      for (size_t k = i + largo + 1; k < fin; ++k) {
        // "%41" becomes 4 * 16 + 1 = 65, the letter A. Both digits must lie within this field; an
        // incomplete or invalid escape is kept as it stands.
        char c = cuerpo[k];
        if (c == '+') {
          c = ' ';
        } else if (c == '%' && k + 2 < fin && hex(cuerpo[k + 1]) >= 0 && hex(cuerpo[k + 2]) >= 0) {
          c = static_cast<char>(hex(cuerpo[k + 1]) * 16 + hex(cuerpo[k + 2]));
          k += 2;
        }
        *valor += c;
      }
      return true;
    }
    if (fin - i == largo && cuerpo.compare(i, largo, nombre) == 0) {
      valor->clear();
      return true;
    }
    i = fin + 1;
  }
  return false;
}

bool http_arrancar(const std::string& direccion, int32_t puerto, const std::string& certificado,
                   const std::string& clave, std::vector<RutaHttp> rutas, int32_t* puerto_real,
                   std::string* error) {
  contexto = red_contexto_servidor(certificado, clave);
  if (!contexto) {
    *error = certificado + ": " + _("the view cannot use this certificate");
    return false;
  }
  // A queue of 128 connections not yet accepted: a class opening the page at once waits
  // its turn instead of losing SYNs.
  int fd = red_socket_escucha(direccion, puerto, 128, true, puerto_real, error);
  if (fd < 0) return false;
  // The socket, the routes and the reading places must be ready before the thread starts, since it
  // may accept and serve a connection at once.
  escucha = fd;
  las_rutas = std::move(rutas);
  plazas_configurar(&leyendo, HTTP_MAX_LEYENDO, HTTP_MAX_LEYENDO_POR_DIRECCION);
  aceptador = std::thread(aceptar);
  return true;
}

// The thread is joined before the socket is closed, because it still uses escucha, and the system
// could give a closed number to another file. Connection threads are not waited for. A call when
// nothing was started only sets parando.
void http_parar() {
  parando = true;
  if (aceptador.joinable()) aceptador.join();
  if (escucha >= 0) close(escucha);
  escucha = -1;
}

bool http_parando() { return parando.load(); }
