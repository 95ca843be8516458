// SPDX-License-Identifier: MIT
#include "vista_red.h"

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
#include "http_vista.h"
#include "pagina_vista.h"
#include "protocolo_flujo.h"
#include "servidor_red.h"
#include "tablero.h"
#include "texto_io.h"
#include "turnos_red.h"

namespace {

using Reloj = std::chrono::steady_clock;

constexpr int32_t MAX_MIRONES = 100;          // event streams at once
constexpr int32_t MAX_POR_DIRECCION = 8;      // of them from one peer address: one student's
                                              // tabs, never the whole class's share
constexpr int32_t MAX_MIRONES_DOCENTE = 8;    // the teacher's own, apart from those: never
                                              // taken by the class's streams
constexpr int32_t MAX_SESIONES = 256;         // cookies handed out to watchers and students
constexpr int32_t MAX_SESIONES_DOCENTE = 16;  // the teacher's, apart: a class's logins never
                                              // push the teacher's session out
constexpr int32_t MAX_ENTRANDO = 8;           // logins being slowed down at once
constexpr int64_t HISTORIA_MS = 32000;        // the timeline a new watcher gets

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
TablaSesiones sesiones_clase{de_la_clase, MAX_SESIONES, 0},
    sesiones_docente{del_docente, MAX_SESIONES_DOCENTE, 0};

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
RolFicha rol_de(const PeticionHttp& req, unsigned char* h = nullptr) {
  std::string c = req.cabecera("Cookie");
  size_t p = c.find("ruzi_vista=");
  if (p == std::string::npos) return FICHA_NINGUNA;
  std::string galleta = c.substr(p + 11, 32);
  if (galleta.size() != 32) return FICHA_NINGUNA;
  unsigned char propio[32];
  if (!h) h = propio;
  sha256(galleta, h);
  return rol_de_hash(h);
}

// The teacher's orders come from the page itself: a browser says where a POST comes from
// (Origin), and one from another site is refused even with the teacher's cookie. SameSite
// alone does not tell another port of the same PC apart. No Origin: not a browser's form.
bool de_la_pagina(const PeticionHttp& req) {
  std::string origen = req.cabecera("Origin");
  return origen.empty() || origen == "https://" + req.cabecera("Host");
}

// ---- The collector: the newest event and the recent timeline ----

std::mutex cerrojo_eventos;
std::condition_variable hay_evento;
std::string evento;  // the newest event's JSON, without "hist"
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

std::string texto_json(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\')
      o += '\\', o += static_cast<char>(c);
    else if (c < 0x20)
      continue;
    else
      o += static_cast<char>(c);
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
                                     "[" + std::to_string(ms_de(c[i].ns)) + "," +
                                         std::to_string(c[i].salidas) + "," +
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
  bool ejes_pendientes = false;
  while (!parar_colector.load()) {
    // A lamp, an input, the queue: said at once (5 ms apart at most, for a program that
    // flips its outputs in a loop: the changes in between are in the timeline). The
    // crane's axes, which step many times a second while a motor runs, at most every
    // 40 ms: each event goes to every watcher.
    auto pronto = ultimo_evento + std::chrono::milliseconds(40);
    auto ya = ultimo_evento + std::chrono::milliseconds(5);
    if (Reloj::now() < ya) std::this_thread::sleep_until(ya);
    int32_t espera = 100;
    if (ejes_pendientes) {
      auto falta =
          std::chrono::duration_cast<std::chrono::milliseconds>(pronto - Reloj::now()).count();
      espera = falta < 1 ? 1 : static_cast<int32_t>(falta);
    }
    uint32_t ahora_cambio = tablero_esperar_cambio(visto, espera);
    bool nuevos = false;
    if (ahora_cambio != visto) {
      CambioTablero c[256];
      uint32_t n = tablero_cambios(c, 256, visto);
      std::lock_guard<std::mutex> l(cerrojo_eventos);
      for (uint32_t i = 0; i < n; ++i) {
        historia.push_back(Entrada{numero_evento + 1, ms_de(c[i].ns),
                                   "[" + std::to_string(ms_de(c[i].ns)) + "," +
                                       std::to_string(c[i].salidas) + "," +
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
                  f.entradas != antes.entradas || f.modelo_activo != antes.modelo_activo;
    for (int i = 0; i < 4 && !cambio; ++i) cambio = f.analogica[i] != antes.analogica[i];
    static int32_t segundos_antes = -2;
    cambio = cambio ||
             t.segundos_quedan != segundos_antes;  // turnos' change count covers the length
    bool ejes = lejos(f.ejes.giro, antes.ejes.giro) || lejos(f.ejes.cuerda, antes.ejes.cuerda) ||
                lejos(f.ejes.rail, antes.ejes.rail);
    ejes_pendientes = !cambio && ejes && Reloj::now() < pronto;
    if (!cambio && (!ejes || ejes_pendientes)) continue;
    primero = false;
    ejes_pendientes = false;
    ultimo_evento = Reloj::now();
    antes = f;
    turnos_antes = t.cambio;
    segundos_antes = t.segundos_quedan;
    char cabeza[400];
    std::snprintf(cabeza, sizeof cabeza,
                  "\"t\":%lld,\"sal\":%u,\"ent\":%u,\"an\":[%u,%u,%u,%u],\"ejes\":[%.4f,%.4f,%.4f],"
                  "\"modelo\":%d,"
                  "\"quedan\":%d,\"turno\":%d",
                  static_cast<long long>(ms_de(tablero_ahora_ns())), f.salidas, f.entradas,
                  f.analogica[0], f.analogica[1], f.analogica[2], f.analogica[3], f.ejes.giro,
                  f.ejes.cuerda, f.ejes.rail, f.modelo_activo ? 1 : 0, t.segundos_quedan,
                  t.segundos_turno);
    std::string cola;
    for (const std::string& q : t.cola) cola += (cola.empty() ? "" : ",") + texto_json(q);
    std::lock_guard<std::mutex> l(cerrojo_eventos);
    ++numero_evento;
    evento = "\"n\":" + std::to_string(numero_evento) + "," + cabeza +
             ",\"conductor\":" + texto_json(t.conductor) + ",\"cola\":[" + cola + "]";
    int64_t corte = ms_de(tablero_ahora_ns()) - HISTORIA_MS;
    while (historia.size() > 1 && historia[1].t < corte)
      historia.pop_front();  // keeps the level at the start
    while (historia.size() > 20000)
      historia.pop_front();  // a board that changes very fast: bounded all the same
    hay_evento.notify_all();
  }
}

// One event as a watcher gets it; "ahora" is the board clock as it is sent, so that the
// page knows how its own clock stands to the board's whatever the event's age.
std::string entero(const std::string& j, bool docente, const std::string& hist) {
  return "data: {" + j + ",\"docente\":" + (docente ? "1" : "0") +
         ",\"ahora\":" + std::to_string(ms_de(tablero_ahora_ns())) + ",\"hist\":[" + hist +
         "]}\n\n";
}

// The next piece of a watcher's stream: the newest event (with the timeline since its
// last), ": alive" after 10 s without one; false when its session ended (pushed out, run
// out: the page then finds itself signed out and says so) or the view stops.
bool siguiente_evento(uint64_t& mio, bool docente, const unsigned char* sesion,
                      std::string* texto) {
  if (rol_de_hash(sesion) == FICHA_NINGUNA) return false;
  {
    std::unique_lock<std::mutex> l(cerrojo_eventos);
    if (mio == 0) hay_evento.wait_for(l, std::chrono::seconds(2), [] { return numero_evento > 0; });
    if (mio != 0 && !hay_evento.wait_for(l, std::chrono::seconds(10), [&] {
          return numero_evento > mio || parar_colector.load() ||
                 rol_de_hash(sesion) == FICHA_NINGUNA;
        })) {
      *texto = ": alive\n\n";
    } else if (numero_evento == 0) {
      *texto = ": wait\n\n";
    } else {
      // Missed events are skipped (only the newest counts), never their timeline entries:
      // the first time all of it, then all after the last event sent.
      size_t desde = historia.size();
      while (desde > 0 && historia[desde - 1].evento > mio) --desde;
      std::string h;
      for (size_t i = desde; i < historia.size(); ++i)
        h += (h.empty() ? "" : ",") + historia[i].texto;
      *texto = entero(evento, docente, h);
    }
    mio = numero_evento;
  }
  return !parar_colector.load() && rol_de_hash(sesion) != FICHA_NINGUNA;
}

}  // namespace

bool vista_arrancar(const std::string& direccion, int32_t puerto, const std::string& certificado,
                    const std::string& clave, int32_t* puerto_real, std::string* error) {
  std::vector<RutaHttp> rutas;
  rutas.push_back(
      {"GET", "/", [](const PeticionHttp&, RespuestaHttp& res) {
         res.estado = 200;
         res.cabeceras = {
             {"Cache-Control", "no-store"},
             {"Content-Security-Policy",
              "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
              "connect-src 'self'; form-action 'self'; frame-ancestors 'none'"}};
         res.tipo = "text/html; charset=utf-8";
         res.cuerpo = PAGINA_VISTA;
       }});
  rutas.push_back({"GET", "/quien", [](const PeticionHttp& req, RespuestaHttp& res) {
                     RolFicha r = rol_de(req);
                     res.estado = r == FICHA_NINGUNA ? 401 : 200;
                     res.cuerpo = r == FICHA_DOCENTE   ? "teacher"
                                  : r == FICHA_NINGUNA ? ""
                                                       : "watcher";
                   }});
  rutas.push_back(
      {"POST", "/entrar", [](const PeticionHttp& req, RespuestaHttp& res) {
         std::string f;
         req.parametro("ficha", &f);
         if (f.size() > 48) f.resize(48);
         while (!f.empty() && (f.back() == ' ' || f.back() == '\n' || f.back() == '\r'))
           f.pop_back();
         RolFicha r = fichas_comprobar(reinterpret_cast<const uint8_t*>(f.data()), f.size(),
                                       nullptr);
         if (r == FICHA_NINGUNA) {
           if (entrando.fetch_add(1) >= MAX_ENTRANDO) {  // many at once: no more threads tied up
             --entrando;
             res.estado = 429;
             return;
           }
           int32_t seguidos = 0;
           int32_t ms = fichas_fallo(req.direccion, &seguidos);
           char linea[256];
           std::snprintf(linea, sizeof linea, _("view: refused a token from %s (%d in a row)"),
                         req.direccion.c_str(), seguidos);
           std::fprintf(stderr, "tablero: %s\n", linea);
           if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
           --entrando;
           res.estado = 303;
           res.cabeceras = {{"Location", "/#mal"}};
           return;
         }
         fichas_acierto(req.direccion);
         res.estado = 303;
         res.cabeceras = {{"Set-Cookie", "ruzi_vista=" + nueva_sesion(r) +
                                             "; Path=/; HttpOnly; Secure; SameSite=Strict"},
                          {"Location", "/"}};
       }});
  auto orden = [](uint8_t que) {
    return [que](const PeticionHttp& req, RespuestaHttp& res) {
      if (rol_de(req) != FICHA_DOCENTE || !de_la_pagina(req)) {
        res.estado = 403;
        return;
      }
      red_ordenar(que, true);
      res.estado = 204;
    };
  };
  rutas.push_back({"POST", "/parar", orden(FLUJO_ORDEN_PARAR)});
  rutas.push_back({"POST", "/terminar", orden(FLUJO_ORDEN_TERMINAR)});
  // The teacher changes a turn's length during the class (0: no limit), the one under way
  // included, without starting the server again (which would hand out a new class code).
  rutas.push_back({"POST", "/turno", [](const PeticionHttp& req, RespuestaHttp& res) {
                     if (rol_de(req) != FICHA_DOCENTE || !de_la_pagina(req)) {
                       res.estado = 403;
                       return;
                     }
                     std::string v;
                     req.parametro("segundos", &v);
                     int32_t segundos = 0;
                     bool bien = !v.empty() && v.size() <= 5;
                     for (char c : v) {
                       bien = bien && c >= '0' && c <= '9';
                       if (bien) segundos = segundos * 10 + (c - '0');
                     }
                     if (!bien || segundos > 86400) {
                       res.estado = 400;
                       return;
                     }
                     turnos_poner_segundos(segundos);
                     char linea[160];
                     std::snprintf(linea, sizeof linea,
                                   _("view: the teacher set a turn's length to %d s (0: no limit)"),
                                   segundos);
                     std::fprintf(stderr, "tablero: %s\n", linea);
                     res.estado = 204;
                   }});
  rutas.push_back({"GET", "/eventos", [](const PeticionHttp& req, RespuestaHttp& res) {
                     auto sesion = std::make_shared<std::array<unsigned char, 32>>();
                     RolFicha r = rol_de(req, sesion->data());
                     if (r == FICHA_NINGUNA) {
                       res.estado = 401;
                       return;
                     }
                     bool docente = r == FICHA_DOCENTE;
                     if (int32_t fuera = tomar_mirador(req.direccion, docente)) {
                       res.estado = fuera;
                       return;
                     }
                     res.estado = 200;
                     res.tipo = "text/event-stream";
                     res.cabeceras = {{"Cache-Control", "no-store"}};
                     auto mio = std::make_shared<uint64_t>(0);
                     res.flujo = [mio, docente, sesion](std::string* texto) {
                       return siguiente_evento(*mio, docente, sesion->data(), texto);
                     };
                     res.al_cerrar = [quien = req.direccion, docente] {
                       soltar_mirador(quien, docente);
                     };
                   }});
  if (!http_arrancar(direccion, puerto, certificado, clave, std::move(rutas), puerto_real, error))
    return false;
  colector = std::thread(recoger);
  return true;
}

void vista_parar() {
  parar_colector = true;
  avisar_mirones();
  http_parar();
  if (colector.joinable()) colector.join();
}
