// SPDX-License-Identifier: MIT
#include "servidor_falso.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Monotonic time, so a deadline computed as now plus ms does not move when the system clock is
// set. 5 s and 250,000,000 ns give 5250.
int64_t ahora_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Runs inside flujo_receptor_dar for a received frame; ctx is the ServidorFalso that siguiente and
// hasta_cierre pass as this. The payload is copied out of the receiver, so the queued frame does
// not depend on what later bytes do to it.
void al_bien(FlujoReceptor* r, void* ctx) {
  TramaRecibida t;
  t.tipo = r->tipo;
  t.datos.assign(r->datos, r->datos + r->len);
  static_cast<ServidorFalso*>(ctx)->pendientes.push_back(t);
}

}  // namespace

Bytes trama(uint8_t tipo, const Bytes& datos) {
  uint8_t out[FLUJO_MAX_TRAMA];
  int n = flujo_armar(out, tipo, datos.data(), static_cast<uint8_t>(datos.size()));
  return Bytes(out, out + n);
}

// The payload is 12 bytes: four from magia, which must point to at least that many, then the eight
// of resto. The zero after mayor, payload index 5, is the minor version.
Bytes anuncio(uint8_t mayor, uint8_t clase, uint8_t banderas, const char* magia, uint8_t max_ops) {
  Bytes d(magia, magia + 4);
  Bytes resto = {mayor, 0, clase, max_ops, FLUJO_MAX_DATOS, 0, banderas, 1};
  for (uint8_t b : resto) d.push_back(b);
  return trama(FLUJO_ANUNCIO, d);
}

ServidorFalso::ServidorFalso(int descriptor) : fd(descriptor) { flujo_receptor_iniciar(&rx); }

// The server owns the descriptor it was given; a negative one is not closed.
ServidorFalso::~ServidorFalso() {
  if (fd >= 0) close(fd);
}

bool ServidorFalso::mandar(const Bytes& b) {
  // Counts the bytes already sent, and hides the member of the same name, which is the action log.
  size_t hecho = 0;
  struct stat st;
  // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the test
  // program, but send works only on sockets, so a pty needs write.
  bool es_socket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
  while (hecho < b.size()) {
    ssize_t k = es_socket ? send(fd, b.data() + hecho, b.size() - hecho, MSG_NOSIGNAL)
                          : write(fd, b.data() + hecho, b.size() - hecho);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    hecho += static_cast<size_t>(k);
  }
  return true;
}

// Queued frames are handed out before the clock is looked at, so one that is waiting is returned
// even with ms at 0. The deadline is fixed once: bytes that complete no frame do not extend it.
bool ServidorFalso::siguiente(TramaRecibida* t, int32_t ms) {
  int64_t limite = ahora_ms() + ms;
  for (;;) {
    if (!pendientes.empty()) {
      *t = pendientes.front();
      pendientes.erase(pendientes.begin());
      return true;
    }
    int64_t falta = limite - ahora_ms();
    if (falta <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(falta));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    uint8_t buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    // The whole chunk is fed before the queue is checked again, so further frames in one read wait
    // for the next call. A frame split between reads is completed later, because rx keeps its
    // state.
    for (ssize_t i = 0; i < n; ++i) {
      recibido.push_back(buf[i]);
      flujo_receptor_dar(&rx, buf[i], al_bien, nullptr, this);
    }
  }
}

// What arrives while waiting still goes to recibido and pendientes, so tipos() includes it. A read
// error other than EINTR or EAGAIN counts as closed, as does a negative fd.
bool ServidorFalso::hasta_cierre(int32_t ms) {
  if (fd < 0) return true;
  int64_t limite = ahora_ms() + ms;
  for (;;) {
    int64_t falta = limite - ahora_ms();
    if (falta <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(falta));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return false;
    uint8_t buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return true;
    for (ssize_t i = 0; i < n; ++i) {
      recibido.push_back(buf[i]);
      flujo_receptor_dar(&rx, buf[i], al_bien, nullptr, this);
    }
  }
}

std::string nombre_tipo(uint8_t tipo) {
  switch (tipo) {
    case FLUJO_ANUNCIO: return "ANUNCIO";
    case FLUJO_HOLA: return "HOLA";
    case FLUJO_ACEPTADO: return "ACEPTADO";
    case FLUJO_PING: return "PING";
    case FLUJO_PONG: return "PONG";
    case FLUJO_ESCRIBIR: return "ESCRIBIR";
    case FLUJO_LEER: return "LEER";
    case FLUJO_VALOR: return "VALOR";
    case FLUJO_RETENER: return "RETENER";
    case FLUJO_SOLTAR: return "SOLTAR";
    case FLUJO_LOTE: return "LOTE";
    case FLUJO_RESULTADO: return "RESULTADO";
    case FLUJO_LOTE_SIGUE: return "LOTE_SIGUE";
    case FLUJO_ERROR: return "ERROR";
    case FLUJO_ADIOS: return "ADIOS";
    default: return "?" + std::to_string(tipo);
  }
}

// Parses recibido again from its first byte with a receiver of its own, so frames already taken by
// siguiente are listed and neither rx nor pendientes changes. It takes no lock: call it once the
// thread that reads has been joined.
std::string ServidorFalso::tipos() const {
  FlujoReceptor r;
  flujo_receptor_iniciar(&r);
  std::vector<TramaRecibida> todas;
  struct Ctx {
    std::vector<TramaRecibida>* v;
  } ctx{&todas};
  for (uint8_t b : recibido)
    flujo_receptor_dar(
        &r, b,
        [](FlujoReceptor* q, void* c) {
          TramaRecibida t;
          t.tipo = q->tipo;
          t.datos.assign(q->datos, q->datos + q->len);
          static_cast<Ctx*>(c)->v->push_back(t);
        },
        nullptr, &ctx);
  std::string s;
  for (const TramaRecibida& t : todas) s += (s.empty() ? "" : " ") + nombre_tipo(t.tipo);
  return s;
}

// The first frame taken must be HOLA; another type fails the session at once instead of being
// skipped.
bool ServidorFalso::aceptar(const Bytes& anunciado) {
  if (!mandar(anunciado)) return false;
  TramaRecibida t;
  if (!siguiente(&t, 5000) || t.tipo != FLUJO_HOLA) return false;
  return mandar(trama(FLUJO_ACEPTADO, {1, 0}));
}

void ServidorFalso::anotar(const std::string& a) {
  std::lock_guard<std::mutex> g(cerrojo_hecho);
  hecho += (hecho.empty() ? "" : " ") + a;
}

std::string ServidorFalso::acciones() {
  std::lock_guard<std::mutex> g(cerrojo_hecho);
  return hecho;
}

// Silence until the deadline and a closed stream both return true; false means a reply could not
// be sent or a message type is not handled. Writes change the caller's reg.
bool ServidorFalso::servir(uint8_t reg[3], int32_t ms) {
  int64_t limite = ahora_ms() + ms;
  for (;;) {
    TramaRecibida t;
    int64_t falta = limite - ahora_ms();
    if (falta <= 0 || !siguiente(&t, static_cast<int32_t>(falta))) return true;
    const Bytes& d = t.datos;
    std::string a;
    switch (t.tipo) {
      case FLUJO_ESCRIBIR:
        // Register 1, port 889, keeps its value: a write to it is logged but not stored. {0, 33}
        // sets reg[0] and logs "W888:33".
        if (d[0] != 1) reg[d[0]] = d[1];
        a = "W" + std::to_string(888 + d[0]) + ":" + std::to_string(d[1]);
        break;
      case FLUJO_LEER:
        a = "R" + std::to_string(888 + d[1]) + ":" + std::to_string(reg[d[1]]);
        // d[0] goes back unchanged ahead of the value: {7, 1} with reg[1] at 112 is answered {7,
        // 112}.
        if (!mandar(trama(FLUJO_VALOR, {d[0], reg[d[1]]}))) return false;
        break;
      case FLUJO_LOTE: {
        Bytes res = {d[0]};
        // After the first byte come pairs of operation and value; the high four bits choose the
        // operation, the low four the register. A last byte without its pair is ignored.
        for (size_t i = 1; i + 1 < d.size(); i += 2) {
          uint8_t op = d[i], r = op & 0x0F;
          std::string x;
          if ((op & 0xF0) == FLUJO_OP_ESCRIBIR) {
            if (r != 1) reg[r] = d[i + 1];
            x = "W" + std::to_string(888 + r) + ":" + std::to_string(d[i + 1]);
          } else if ((op & 0xF0) == FLUJO_OP_LEER) {
            res.push_back(reg[r]);
            x = "R" + std::to_string(888 + r) + ":" + std::to_string(reg[r]);
          } else {
            // Other operations are only logged with their value; nothing is waited for here.
            x = "P" + std::to_string(d[i + 1]);
          }
          a += (a.empty() ? "" : " ") + x;
        }
        a = "[" + a + "]";
        // A batch without reads gets no answer, since res then holds only the byte copied from the
        // request.
        if (res.size() > 1 && !mandar(trama(FLUJO_RESULTADO, res))) return false;
        break;
      }
      case FLUJO_PING:
        if (!mandar(trama(FLUJO_PONG, d))) return false;
        a = "PING";
        break;
      case FLUJO_RETENER: a = "{"; break;
      case FLUJO_SOLTAR: a = "}"; break;
      // Logged here because returning skips the anotar below the switch.
      case FLUJO_ADIOS: anotar("ADIOS"); return true;
      default: return false;
    }
    // Runs after the reply has gone out, so a client may hold its answer a moment before
    // acciones() shows the action.
    anotar(a);
  }
}
