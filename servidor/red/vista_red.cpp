#include "vista_red.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "fichas_red.h"
#include "pagina_vista.h"
#include "tablero.h"
#include "texto_io.h"
#include "turnos_red.h"

namespace {

using Reloj = std::chrono::steady_clock;

constexpr int32_t MAX_MIRONES = 100;     // event streams at once
constexpr int32_t MAX_POR_DIRECCION = 8; // of them from one peer address: one student's
                                         // tabs, never the whole class's share
constexpr int32_t MAX_MIRONES_DOCENTE = 8;  // the teacher's own, apart from those: never
                                            // taken by the class's streams
constexpr int32_t MAX_SESIONES = 256;    // cookies handed out to watchers and students
constexpr int32_t MAX_SESIONES_DOCENTE = 16;  // the teacher's, apart: a class's logins never
                                              // push the teacher's session out
constexpr int32_t MAX_ENTRANDO = 8;      // logins being slowed down at once
constexpr int64_t HISTORIA_MS = 32000;   // the timeline a new watcher gets

// ---- Sessions: a cookie for a token, kept by its hash ----

struct Sesion {
  unsigned char hash[32];
  RolFicha rol;
  Reloj::time_point hasta;
};
// Two tables: a new session takes the place of the one that ends soonest in its own table
// only, so the teacher's sessions go only to the teacher's newer logins.
struct TablaSesiones {
  Sesion* sesiones;
  int32_t maximo, n;
};
std::mutex cerrojo_sesiones;
Sesion de_la_clase[MAX_SESIONES], del_docente[MAX_SESIONES_DOCENTE];
TablaSesiones sesiones_clase{de_la_clase, MAX_SESIONES, 0}, sesiones_docente{del_docente, MAX_SESIONES_DOCENTE, 0};

void sha256(const std::string& s, unsigned char out[32]) {
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), out, &n, EVP_sha256(), nullptr);
}

void avisar_mirones();

std::string nueva_sesion(RolFicha rol) {
  std::string galleta = fichas_nueva(32, false);
  struct Aviso {  // a session pushed out ends its streams at once, after the lock
    bool echada = false;
    ~Aviso() {
      if (echada) avisar_mirones();
    }
  } aviso;
  std::lock_guard<std::mutex> l(cerrojo_sesiones);
  TablaSesiones& t = rol == FICHA_DOCENTE ? sesiones_docente : sesiones_clase;
  int32_t i = 0;
  if (t.n < t.maximo) {
    i = t.n++;
  } else {  // full: the one that ends soonest goes
    for (int32_t k = 1; k < t.maximo; ++k)
      if (t.sesiones[k].hasta < t.sesiones[i].hasta) i = k;
    aviso.echada = true;
  }
  sha256(galleta, t.sesiones[i].hash);
  t.sesiones[i].rol = rol;
  t.sesiones[i].hasta = Reloj::now() + std::chrono::hours(12);
  return galleta;
}

// The role of the session whose cookie hashes to h; FICHA_NINGUNA when it has ended.
RolFicha rol_de_hash(const unsigned char h[32]) {
  std::lock_guard<std::mutex> l(cerrojo_sesiones);
  for (TablaSesiones* t : {&sesiones_docente, &sesiones_clase})
    for (int32_t i = 0; i < t->n; ++i)
      if (CRYPTO_memcmp(h, t->sesiones[i].hash, 32) == 0 && t->sesiones[i].hasta > Reloj::now())
        return t->sesiones[i].rol;
  return FICHA_NINGUNA;
}

// The request's session (its cookie's hash in *h, when asked for).
RolFicha rol_de(const httplib::Request& req, unsigned char* h = nullptr) {
  std::string c = req.get_header_value("Cookie");
  size_t p = c.find("ruzi_vista=");
  if (p == std::string::npos) return FICHA_NINGUNA;
  std::string galleta = c.substr(p + 11, 32);
  if (galleta.size() != 32) return FICHA_NINGUNA;
  unsigned char propio[32];
  if (!h) h = propio;
  sha256(galleta, h);
  return rol_de_hash(h);
}

// ---- The collector: the newest event and the recent timeline ----

std::mutex cerrojo_eventos;
std::condition_variable hay_evento;
std::string evento;             // the newest event's JSON, without "hist"
uint64_t numero_evento = 0;
// The timeline of the last HISTORIA_MS: "[t,sal,ent]", each tagged with the event that
// first carries it, so a watcher that missed events still gets every entry since its last.
struct Entrada {
  uint64_t evento;
  int64_t t;
  std::string texto;
};
std::deque<Entrada> historia;
std::atomic<bool> parar_colector{false};
std::atomic<int32_t> entrando{0};

// The event streams open, in all and per peer address; the teacher's apart.
std::mutex cerrojo_mirones;
int32_t mirones = 0, mirones_docente = 0;
std::map<std::string, int32_t> mirones_de;

// 0 when `quien` may open one more stream (then counted), else the HTTP status that says
// which bound it would pass. The teacher's streams count only among themselves.
int32_t tomar_mirador(const std::string& quien, bool docente) {
  std::lock_guard<std::mutex> l(cerrojo_mirones);
  if (docente) {
    if (mirones_docente >= MAX_MIRONES_DOCENTE) return 429;
    ++mirones_docente;
    return 0;
  }
  if (mirones >= MAX_MIRONES) return 503;
  int32_t& suyos = mirones_de[quien];
  if (suyos >= MAX_POR_DIRECCION) return 429;
  ++suyos;
  ++mirones;
  return 0;
}
void soltar_mirador(const std::string& quien, bool docente) {
  std::lock_guard<std::mutex> l(cerrojo_mirones);
  if (docente) {
    --mirones_docente;
    return;
  }
  --mirones;
  if (--mirones_de[quien] <= 0) mirones_de.erase(quien);
}
void avisar_mirones() {
  std::lock_guard<std::mutex> l(cerrojo_eventos);
  hay_evento.notify_all();
}

std::thread colector;
httplib::SSLServer* servidor = nullptr;
int escucha_vista = -1;  // the listening socket, as the library made it
std::thread hilo_servidor;

std::string texto_json(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') o += '\\', o += static_cast<char>(c);
    else if (c < 0x20) continue;
    else o += static_cast<char>(c);
  }
  return o + "\"";
}

int64_t ms_de(int64_t ns) { return ns / 1000000; }

void recoger() {
  uint32_t visto = tablero_ultimo_cambio();
  {  // the timeline kept in the board's log, from the last 30 s
    CambioTablero c[256];
    uint32_t desde = tablero_cambios_inicio();
    int64_t ahora = ms_de(tablero_ahora_ns());
    for (;;) {
      uint32_t n = tablero_cambios(c, 256, desde);
      for (uint32_t i = 0; i < n; ++i)
        if (ahora - ms_de(c[i].ns) < HISTORIA_MS)
          historia.push_back(Entrada{1, ms_de(c[i].ns),
                                     "[" + std::to_string(ms_de(c[i].ns)) + "," + std::to_string(c[i].salidas) + "," +
                                         std::to_string(c[i].entradas) + "]"});
      if (n < 256) break;
      desde = c[n - 1].numero;
    }
    if (!historia.empty()) visto = tablero_ultimo_cambio();
  }
  FotoTablero antes{};
  uint32_t turnos_antes = ~0u;
  bool primero = true;
  Reloj::time_point ultimo_evento = Reloj::now() - std::chrono::seconds(1);
  while (!parar_colector.load()) {
    // At most one event per 40 ms: the crane's angle steps many times a second, and each
    // event goes to every watcher; the changes in between are in the board's log.
    auto pronto = ultimo_evento + std::chrono::milliseconds(40);
    if (Reloj::now() < pronto) std::this_thread::sleep_until(pronto);
    uint32_t ahora_cambio = tablero_esperar_cambio(visto, 100);
    bool nuevos = false;
    if (ahora_cambio != visto) {
      CambioTablero c[256];
      uint32_t n = tablero_cambios(c, 256, visto);
      std::lock_guard<std::mutex> l(cerrojo_eventos);
      for (uint32_t i = 0; i < n; ++i) {
        historia.push_back(Entrada{numero_evento + 1, ms_de(c[i].ns),
                                   "[" + std::to_string(ms_de(c[i].ns)) + "," + std::to_string(c[i].salidas) + "," +
                                       std::to_string(c[i].entradas) + "]"});
        nuevos = true;
      }
      visto = n ? c[n - 1].numero : ahora_cambio;
    }
    FotoTablero f;
    tablero_foto(&f);  // the axes move between log records while a motor runs
    EstadoTurnos t = turnos_estado();
    auto lejos = [](float a, float b) { return a - b > 0.002f || b - a > 0.002f; };
    bool cambio = primero || nuevos || t.cambio != turnos_antes || f.salidas != antes.salidas ||
                  f.entradas != antes.entradas || lejos(f.ejes.giro, antes.ejes.giro) ||
                  lejos(f.ejes.cuerda, antes.ejes.cuerda) || lejos(f.ejes.rail, antes.ejes.rail) ||
                  f.modelo_activo != antes.modelo_activo;
    for (int i = 0; i < 4 && !cambio; ++i) cambio = f.analogica[i] != antes.analogica[i];
    static int32_t segundos_antes = -2;
    cambio = cambio || t.segundos_quedan != segundos_antes;
    if (!cambio) continue;
    primero = false;
    ultimo_evento = Reloj::now();
    antes = f;
    turnos_antes = t.cambio;
    segundos_antes = t.segundos_quedan;
    char cabeza[400];
    std::snprintf(cabeza, sizeof cabeza,
                  "\"t\":%lld,\"sal\":%u,\"ent\":%u,\"an\":[%u,%u,%u,%u],\"ejes\":[%.4f,%.4f,%.4f],\"modelo\":%d,"
                  "\"quedan\":%d",
                  static_cast<long long>(ms_de(tablero_ahora_ns())), f.salidas, f.entradas, f.analogica[0],
                  f.analogica[1], f.analogica[2], f.analogica[3], f.ejes.giro, f.ejes.cuerda, f.ejes.rail,
                  f.modelo_activo ? 1 : 0, t.segundos_quedan);
    std::string cola;
    for (const std::string& q : t.cola) cola += (cola.empty() ? "" : ",") + texto_json(q);
    std::lock_guard<std::mutex> l(cerrojo_eventos);
    ++numero_evento;
    evento = "\"n\":" + std::to_string(numero_evento) + "," + cabeza + ",\"conductor\":" + texto_json(t.conductor) +
             ",\"cola\":[" + cola + "]";
    int64_t corte = ms_de(tablero_ahora_ns()) - HISTORIA_MS;
    while (historia.size() > 1 && historia[1].t < corte) historia.pop_front();  // keeps the level at the start
    while (historia.size() > 20000) historia.pop_front();  // a board that changes very fast: bounded all the same
    hay_evento.notify_all();
  }
}

// One event as a watcher gets it; "ahora" is the board clock as it is sent, so that the
// page knows how its own clock stands to the board's whatever the event's age.
std::string entero(const std::string& j, bool docente, const std::string& hist) {
  return "data: {" + j + ",\"docente\":" + (docente ? "1" : "0") + ",\"ahora\":" +
         std::to_string(ms_de(tablero_ahora_ns())) + ",\"hist\":[" + hist + "]}\n\n";
}

}  // namespace

bool vista_arrancar(const std::string& direccion, int32_t puerto, const std::string& certificado,
                    const std::string& clave, int32_t* puerto_real, std::string* error) {
  servidor = new httplib::SSLServer(certificado.c_str(), clave.c_str());
  if (!servidor->is_valid()) {
    *error = certificado + ": " + _("the view cannot use this certificate");
    return false;
  }
  httplib::SSLServer& s = *servidor;
  s.new_task_queue = [] { return new httplib::ThreadPool(MAX_MIRONES + MAX_MIRONES_DOCENTE + 24); };
  s.set_read_timeout(2, 0);  // a peer that sends half a request is dropped soon
  s.set_write_timeout(2, 0);  // a watcher that stops reading is dropped, not waited for
  s.set_payload_max_length(4096);
  // SO_REUSEADDR, not the library's SO_REUSEPORT (which lets another server of ours take
  // the port too); a send buffer of 32 KB, inherited by each connection, bounds what a
  // watcher that stopped reading holds before its 2 s write time-out drops it.
  s.set_socket_options([](socket_t sock) {
    int uno = 1, envio = 32 * 1024;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &envio, sizeof envio);
    escucha_vista = sock;
  });
  s.set_keep_alive_max_count(20);
  s.set_keep_alive_timeout(2);  // an idle connection is not kept

  s.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
                   "form-action 'self'; frame-ancestors 'none'");
    res.set_content(PAGINA_VISTA, "text/html; charset=utf-8");
  });
  s.Get("/quien", [](const httplib::Request& req, httplib::Response& res) {
    RolFicha r = rol_de(req);
    res.status = r == FICHA_NINGUNA ? 401 : 200;
    res.set_content(r == FICHA_DOCENTE ? "teacher" : r == FICHA_NINGUNA ? "" : "watcher", "text/plain");
  });
  s.Post("/entrar", [](const httplib::Request& req, httplib::Response& res) {
    std::string f = req.has_param("ficha") ? req.get_param_value("ficha") : "";
    if (f.size() > 48) f.resize(48);
    while (!f.empty() && (f.back() == ' ' || f.back() == '\n' || f.back() == '\r')) f.pop_back();
    RolFicha r = fichas_comprobar(reinterpret_cast<const uint8_t*>(f.data()), f.size(), nullptr);
    if (r == FICHA_NINGUNA) {
      if (entrando.fetch_add(1) >= MAX_ENTRANDO) {  // many at once: no more threads tied up
        --entrando;
        res.status = 429;
        return;
      }
      int32_t seguidos = 0;
      int32_t ms = fichas_fallo(req.remote_addr, &seguidos);
      char linea[256];
      std::snprintf(linea, sizeof linea, _("view: refused a token from %s (%d in a row)"), req.remote_addr.c_str(),
                    seguidos);
      std::fprintf(stderr, "tablero: %s\n", linea);
      if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      --entrando;
      res.status = 303;
      res.set_header("Location", "/#mal");
      return;
    }
    fichas_acierto(req.remote_addr);
    res.status = 303;
    res.set_header("Set-Cookie", "ruzi_vista=" + nueva_sesion(r) + "; Path=/; HttpOnly; Secure; SameSite=Strict");
    res.set_header("Location", "/");
  });
  auto orden = [](void (*que)()) {
    return [que](const httplib::Request& req, httplib::Response& res) {
      if (rol_de(req) != FICHA_DOCENTE) {
        res.status = 403;
        return;
      }
      que();
      res.status = 204;
    };
  };
  s.Post("/parar", orden(turnos_parar));
  s.Post("/terminar", orden(turnos_terminar));
  // The teacher changes a turn's length during the class (0: no limit), the one under way
  // included, without starting the server again (which would hand out a new class code).
  s.Post("/turno", [](const httplib::Request& req, httplib::Response& res) {
    if (rol_de(req) != FICHA_DOCENTE) {
      res.status = 403;
      return;
    }
    std::string v = req.has_param("segundos") ? req.get_param_value("segundos") : "";
    int32_t segundos = 0;
    bool bien = !v.empty() && v.size() <= 5;
    for (char c : v) {
      bien = bien && c >= '0' && c <= '9';
      if (bien) segundos = segundos * 10 + (c - '0');
    }
    if (!bien || segundos > 86400) {
      res.status = 400;
      return;
    }
    turnos_poner_segundos(segundos);
    char linea[160];
    std::snprintf(linea, sizeof linea, _("view: the teacher set a turn's length to %d s (0: no limit)"), segundos);
    std::fprintf(stderr, "tablero: %s\n", linea);
    res.status = 204;
  });
  s.Get("/eventos", [](const httplib::Request& req, httplib::Response& res) {
    auto sesion = std::make_shared<std::array<unsigned char, 32>>();
    RolFicha r = rol_de(req, sesion->data());
    if (r == FICHA_NINGUNA) {
      res.status = 401;
      return;
    }
    bool docente = r == FICHA_DOCENTE;
    if (int32_t fuera = tomar_mirador(req.remote_addr, docente)) {
      res.status = fuera;
      return;
    }
    res.set_header("Cache-Control", "no-store");
    auto mio = std::make_shared<uint64_t>(0);
    res.set_chunked_content_provider(
        "text/event-stream",
        [mio, docente, sesion](size_t, httplib::DataSink& sink) {
          // A session that ended (pushed out, run out) ends its stream at once: the page
          // then finds itself signed out and says so.
          if (rol_de_hash(sesion->data()) == FICHA_NINGUNA) return false;
          std::string texto;
          {
            std::unique_lock<std::mutex> l(cerrojo_eventos);
            if (*mio == 0) hay_evento.wait_for(l, std::chrono::seconds(2), [] { return numero_evento > 0; });
            if (*mio != 0 && !hay_evento.wait_for(l, std::chrono::seconds(10), [&] {
                  return numero_evento > *mio || parar_colector.load() || rol_de_hash(sesion->data()) == FICHA_NINGUNA;
                })) {
              texto = ": alive\n\n";
            } else if (numero_evento == 0) {
              texto = ": wait\n\n";
            } else {
              // Missed events are skipped (only the newest counts), never their timeline
              // entries: the first time all of it, then all after the last event sent.
              size_t desde = historia.size();
              while (desde > 0 && historia[desde - 1].evento > *mio) --desde;
              std::string h;
              for (size_t i = desde; i < historia.size(); ++i) h += (h.empty() ? "" : ",") + historia[i].texto;
              texto = entero(evento, docente, h);
            }
            *mio = numero_evento;
          }
          if (parar_colector.load() || rol_de_hash(sesion->data()) == FICHA_NINGUNA) return false;
          return sink.write(texto.data(), texto.size());
        },
        [quien = req.remote_addr, docente](bool) { soltar_mirador(quien, docente); });
  });
  if (puerto == 0) {
    int p = s.bind_to_any_port(direccion.c_str());
    if (p <= 0) {
      *error = direccion + ": " + _("the view cannot listen there");
      return false;
    }
    *puerto_real = p;
  } else {
    if (!s.bind_to_port(direccion.c_str(), puerto)) {
      *error = direccion + ":" + std::to_string(puerto) + ": " + _("the view cannot listen there");
      return false;
    }
    *puerto_real = puerto;
  }
  // The library listens with a queue of 5: a class opening the page at once lost SYNs and
  // waited a second each (33 of 60 in one burst). Listening again only lengthens it.
  if (escucha_vista >= 0) listen(escucha_vista, 128);
  colector = std::thread(recoger);
  hilo_servidor = std::thread([] { servidor->listen_after_bind(); });
  return true;
}

void vista_parar() {
  if (!servidor) return;
  parar_colector = true;
  {
    std::lock_guard<std::mutex> l(cerrojo_eventos);
    hay_evento.notify_all();
  }
  servidor->stop();
  if (hilo_servidor.joinable()) hilo_servidor.join();
  if (colector.joinable()) colector.join();
}
