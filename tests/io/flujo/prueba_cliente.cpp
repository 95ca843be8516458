// SPDX-License-Identifier: MIT
// The client on a good board server (the scripted one, on a socketpair as fd:N): what each
// call sends, the hold pair and its nesting, batches within and beyond the server's
// limit, addresses that never cross, the fail-safe's keep-alive, a closed stream without
// SIGPIPE, and a child of fork that leaves its parent's session alone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "cliente_flujo.h"
#include "servidor_falso.h"

namespace {

// A served session: the scripted server answers from its registers in a thread and
// records what it did; fin() ends the session and gives the record.
struct Sesion {
  int sv[2] = {-1, -1};
  ServidorFalso* s = nullptr;
  std::thread hilo;
  Bytes hola;
  uint8_t reg[3] = {0, 0x70, 0};

  explicit Sesion(const Bytes& anunciado = anuncio()) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    s = new ServidorFalso(sv[0]);
    EXPECT_TRUE(flujo_elegir(("fd:" + std::to_string(sv[1])).c_str()));
    hilo = std::thread([this, anunciado] {
      s->mandar(anunciado);
      TramaRecibida t;
      if (!s->siguiente(&t, 5000) || t.tipo != FLUJO_HOLA) return;
      hola = t.datos;
      s->mandar(trama(FLUJO_ACEPTADO, {1, 0}));
      s->servir(reg, 10000);
    });
  }
  std::string fin() {
    flujo_cerrar();
    hilo.join();
    std::string a = s->acciones();
    delete s;
    return a;
  }
};

TEST(ClienteFlujo, CadaLlamadaLoQueCruza) {
  Sesion x;
  EXPECT_EQ(flujo_instalado(), 1);
  flujo_escribir(890, 7);
  flujo_escribir(888, 0x1FF & 0xFF);
  flujo_escribir(889, 3);  // accepted and ignored by the server, as on a PC port
  flujo_escribir(887, 1);  // not a register: never crosses
  flujo_escribir(999, 1);
  EXPECT_EQ(flujo_leer(889), 0x70);
  EXPECT_EQ(flujo_leer(888), 0xFF);
  EXPECT_EQ(flujo_leer(891), 0xFF);  // not a register: one 0xFF, nothing asked
  EXPECT_EQ(x.fin(), "W890:7 W888:255 W889:3 R889:112 R888:255 ADIOS");
  EXPECT_EQ(x.hola, (Bytes{1, 2, 0, 0}));  // a served simulated board: no fail-safe
  EXPECT_EQ(flujo_mensajes(), std::string(""));
}

TEST(ClienteFlujo, RetencionAnidadaUnSoloPar) {
  Sesion x;
  flujo_retener();  // empty: nothing crosses
  flujo_soltar();
  flujo_retener();
  flujo_retener();
  flujo_escribir(890, 7);
  flujo_soltar();
  flujo_escribir(888, 5);
  flujo_soltar();
  flujo_soltar();  // one too many: ignored
  flujo_escribir(888, 6);
  EXPECT_EQ(x.fin(), "{ W890:7 W888:5 } W888:6 ADIOS");
}

// A server that serves one client alone (no flag "several clients"): holds need not cross.
TEST(ClienteFlujo, SinOtrosClientesLaRetencionNoCruza) {
  Sesion x(anuncio(1, FLUJO_CLASE_PUENTE, 0, "RUZI", 2));
  flujo_retener();
  flujo_escribir(890, 7);
  const uint8_t ops[] = {0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0};
  uint8_t leidos[2];
  EXPECT_EQ(flujo_lote(ops, 4, leidos), 2);  // beyond its limit of 2: two batches, no hold
  flujo_soltar();
  EXPECT_EQ(x.fin(), "W890:7 [W890:3 R889:112] [W890:1 R889:112] ADIOS");
}

// Another thread's accesses wait for the holder's SOLTAR: the hold is the calling thread's.
TEST(ClienteFlujo, OtroHiloEsperaALaRetencion) {
  Sesion x;
  flujo_retener();
  flujo_escribir(890, 1);
  std::thread otro([] {
    flujo_escribir(888, 9);
    flujo_soltar();  // not its hold: ignored
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  flujo_escribir(890, 2);
  flujo_soltar();
  otro.join();
  EXPECT_EQ(x.fin(), "{ W890:1 W890:2 } W888:9 ADIOS");
}

TEST(ClienteFlujo, Lotes) {
  struct Caso {
    const char* nombre;
    uint8_t max_ops;
    Bytes ops;
    int32_t devuelto;
    Bytes leidos;
    const char* acciones;
  } casos[] = {
      {"lectura digital",
       23,
       {0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0},
       2,
       {0x70, 0x70},
       "[W890:3 R889:112 W890:1 R889:112] ADIOS"},
      {"salida sin respuesta", 23, {0x02, 7, 0x00, 5}, 0, {}, "[W890:7 W888:5] ADIOS"},
      {"pausas en su sitio",
       23,
       {0x02, 2, 0x20, 0, 0x11, 0},
       1,
       {0x70},
       "[W890:2 P0 R889:112] ADIOS"},
      {"mas que el limite",
       2,
       {0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0, 0x00, 9},
       2,
       {0x70, 0x70},
       "{ [W890:3 R889:112] [W890:1 R889:112] [W888:9] } ADIOS"},
      {"operacion mala", 23, {0x02, 3, 0x13, 0}, -1, {}, "ADIOS"},
      {"registro malo", 23, {0x03, 3}, -1, {}, "ADIOS"},
  };
  for (const Caso& c : casos) {
    Sesion x(anuncio(1, FLUJO_CLASE_SIMULADO, FLUJO_ANUNCIO_VARIOS, "RUZI", c.max_ops));
    EXPECT_EQ(flujo_instalado(), 1);
    uint8_t leidos[32] = {};
    int32_t n = flujo_lote(c.ops.data(), static_cast<int32_t>(c.ops.size() / 2), leidos);
    EXPECT_EQ(n, c.devuelto) << c.nombre;
    if (n > 0) {
      EXPECT_EQ(Bytes(leidos, leidos + n), c.leidos) << c.nombre;
    }
    EXPECT_EQ(x.fin(), c.acciones) << c.nombre;
  }
}

// A bridge that offers the fail-safe is asked for 2 s and PINGed while the program idles;
// nothing else is sent meanwhile.
TEST(ClienteFlujo, LatidoDelSeguroSoloSiSePide) {
  {
    Sesion x(anuncio(1, FLUJO_CLASE_PUENTE, FLUJO_ANUNCIO_SEGURIDAD));
    EXPECT_EQ(flujo_instalado(), 1);
    EXPECT_EQ(flujo_seguridad_pedida(), 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    flujo_escribir(888, 1);
    std::string a = x.fin();
    EXPECT_EQ(x.hola, (Bytes{1, 2, 0, 20}));
    EXPECT_EQ(a.rfind("PING PING", 0), 0u) << a;  // one at least every 667 ms
    EXPECT_NE(a.find("W888:1 ADIOS"), std::string::npos) << a;
  }
  {
    Sesion x(anuncio(1, FLUJO_CLASE_PUENTE, 0));  // not offered: not asked, no thread
    EXPECT_EQ(flujo_instalado(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(x.fin(), "ADIOS");
    EXPECT_EQ(x.hola, (Bytes{1, 2, 0, 0}));
  }
}

// Writing to a stream the server closed: one message, no SIGPIPE (it would end this test).
TEST(ClienteFlujo, FlujoCerradoSinSigpipe) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ServidorFalso s(sv[0]);
  ASSERT_TRUE(flujo_elegir(("fd:" + std::to_string(sv[1])).c_str()));
  std::thread h([&] {
    s.aceptar(anuncio());
    close(s.fd);
    s.fd = -1;
  });
  EXPECT_EQ(flujo_instalado(), 1);
  h.join();
  for (int i = 0; i < 3; ++i) flujo_escribir(888, 1);
  EXPECT_EQ(flujo_leer(889), 0x78);
  std::string m = flujo_mensajes();
  EXPECT_EQ(m.find("the board at fd:"), 0u) << m;
  EXPECT_NE(m.find("closed the stream"), std::string::npos) << m;
  EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 2) << m;
  flujo_cerrar();
}

// A child of fork does not speak on its parent's session: it says so and writes nothing;
// the parent's session goes on.
TEST(ClienteFlujo, HijoDeForkNoTocaLaSesion) {
  Sesion x;
  EXPECT_EQ(flujo_leer(889), 0x70);
  pid_t p = fork();
  if (p == 0) {
    flujo_escribir(888, 0x55);
    bool bien = flujo_leer(889) == 0x78 &&
                std::string(flujo_mensajes()).find("belongs to the parent process") !=
                    std::string::npos;
    _exit(bien ? 0 : 1);  // without the destructors: the parent's session is not ended here
  }
  int st = 0;
  ASSERT_EQ(waitpid(p, &st, 0), p);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  flujo_escribir(888, 1);
  EXPECT_EQ(x.fin(), "R889:112 W888:1 ADIOS");
}

}  // namespace

namespace {

// Flow: a 1.1 peer that says it can take 64 bytes in flight never holds more unanswered
// (a burst of writes behind a batch's pause waits for a PING's answer instead); and a
// reading batch whose pauses pass the answer time (5 x 250 ms) is waited for, not taken
// for a board that stopped answering.
TEST(ClienteFlujo, NuncaMasEnVueloQueElSitioDichoYLasPausasAlarganLaEspera) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ServidorFalso s(sv[0]);
  ASSERT_TRUE(flujo_elegir(("fd:" + std::to_string(sv[1])).c_str()));
  int32_t en_vuelo = 0, mayor = 0, escrituras = 0;
  std::thread hilo([&] {
    s.mandar(anuncio());
    TramaRecibida t;
    if (!s.siguiente(&t, 5000) || t.tipo != FLUJO_HOLA) return;
    s.mandar(trama(FLUJO_ACEPTADO, {1, 1, 64, 0, 0}));
    while (s.siguiente(&t, 5000)) {
      en_vuelo += 4 + static_cast<int32_t>(t.datos.size());
      mayor = std::max(mayor, en_vuelo);
      if (t.tipo == FLUJO_ESCRIBIR) ++escrituras;
      if (t.tipo == FLUJO_PING) {
        s.mandar(trama(FLUJO_PONG, t.datos));
        en_vuelo = 0;
      } else if (t.tipo == FLUJO_LOTE) {
        Bytes res = {t.datos[0]};
        int pausa = 0;
        for (size_t i = 1; i + 1 < t.datos.size(); i += 2) {
          if (t.datos[i] == FLUJO_OP_PAUSA) pausa += t.datos[i + 1];
          if ((t.datos[i] & 0xF0) == FLUJO_OP_LEER) res.push_back(0x70);
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(pausa));  // carried out as the peer would
        if (res.size() > 1) {
          s.mandar(trama(FLUJO_RESULTADO, res));
          en_vuelo = 0;
        }
      } else if (t.tipo == FLUJO_ADIOS) {
        break;
      }
    }
  });
  const uint8_t pausa_y_salida[] = {FLUJO_OP_PAUSA, 200, FLUJO_OP_ESCRIBIR + 0, 1};
  flujo_lote(pausa_y_salida, 2, nullptr);
  for (int i = 0; i < 100; ++i) flujo_escribir(888, static_cast<uint8_t>(i));
  Bytes largo;
  for (int i = 0; i < 5; ++i) largo = largo + Bytes{FLUJO_OP_PAUSA, 250};
  largo = largo + Bytes{FLUJO_OP_LEER + 1, 0};
  uint8_t leido = 0;
  EXPECT_EQ(flujo_lote(largo.data(), static_cast<int32_t>(largo.size() / 2), &leido), 1);
  EXPECT_EQ(leido, 0x70) << "a batch's pauses taken for silence";
  std::string dicho = flujo_mensajes();
  flujo_cerrar();
  hilo.join();
  EXPECT_EQ(dicho, "");
  EXPECT_EQ(escrituras, 100);
  EXPECT_LE(mayor, 64) << "more in flight than the peer said it can take";
  EXPECT_GT(mayor, 40) << "the room was not used";
}

}  // namespace

namespace {

// A sequence longer than the server's batch goes out whole before its first answer is
// waited for: one round trip (the server here answers only once it has the whole held
// sequence), and the values come back in order.
TEST(ClienteFlujo, UnaSecuenciaLargaEsUnaIdaYVuelta) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ServidorFalso s(sv[0]);
  ASSERT_TRUE(flujo_elegir(("fd:" + std::to_string(sv[1])).c_str()));
  std::string visto;
  std::thread hilo([&] {
    s.mandar(anuncio(1, FLUJO_CLASE_SIMULADO, FLUJO_ANUNCIO_VARIOS, "RUZI", 2));
    TramaRecibida t;
    if (!s.siguiente(&t, 5000) || t.tipo != FLUJO_HOLA) return;
    s.mandar(trama(FLUJO_ACEPTADO, {1, 1, 0, 0, 0}));
    std::vector<TramaRecibida> lotes;
    while (s.siguiente(&t, 500)) {  // nothing is answered before the SOLTAR
      visto += (visto.empty() ? "" : " ") + nombre_tipo(t.tipo);
      if (t.tipo == FLUJO_LOTE) lotes.push_back(t);
      if (t.tipo == FLUJO_SOLTAR) break;
    }
    uint8_t valor = 0x40;
    for (const TramaRecibida& l : lotes) {
      Bytes res = {l.datos[0]};
      for (size_t i = 1; i + 1 < l.datos.size(); i += 2)
        if ((l.datos[i] & 0xF0) == FLUJO_OP_LEER) res.push_back(valor++);
      if (res.size() > 1) s.mandar(trama(FLUJO_RESULTADO, res));
    }
    s.hasta_cierre(5000);
  });
  const uint8_t ops[] = {0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0, 0x10, 0};
  uint8_t leidos[3] = {};
  EXPECT_EQ(flujo_lote(ops, 5, leidos), 3);
  std::string dicho = flujo_mensajes();
  flujo_cerrar();
  hilo.join();
  EXPECT_EQ(visto, "RETENER LOTE LOTE LOTE SOLTAR");
  EXPECT_EQ(Bytes(leidos, leidos + 3), (Bytes{0x40, 0x41, 0x42}));
  EXPECT_EQ(dicho, "");
}

// To a 1.2 session a sequence longer than one frame is one batch in several frames, the
// board kept by the server: no hold pair, one answer with every read. One that reads more
// than a RESULTADO holds goes as several batches, held, as to a 1.1 server.
TEST(ClienteFlujo, UnaSecuenciaLargaEsUnSoloLoteEnUnaSesion12) {
  struct Caso {
    const char* nombre;
    uint8_t max_operaciones;
    std::vector<uint8_t> ops;
    const char* visto;  // the frames the server got, in order
    int respuestas;     // RESULTADOs it sent
  } casos[] = {
      {"lee y escribe",
       2,
       {0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0, 0x10, 0},
       "LOTE_SIGUE LOTE_SIGUE LOTE",
       1},
      {"solo escribe",
       2,
       {0x02, 7, 0x00, 1, 0x02, 7, 0x00, 2, 0x02, 0},
       "LOTE_SIGUE LOTE_SIGUE LOTE",
       0},
      {"48 lecturas", 23, {}, "RETENER LOTE LOTE LOTE SOLTAR", 3},
  };
  for (int i = 0; i < 48; ++i) casos[2].ops.push_back(0x11), casos[2].ops.push_back(0);
  for (const Caso& c : casos) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ServidorFalso s(sv[0]);
    ASSERT_TRUE(flujo_elegir(("fd:" + std::to_string(sv[1])).c_str()));
    std::string visto;
    int respuestas = 0;
    std::thread hilo([&] {
      s.mandar(anuncio(1, FLUJO_CLASE_SIMULADO, FLUJO_ANUNCIO_VARIOS, "RUZI", c.max_operaciones));
      TramaRecibida t;
      if (!s.siguiente(&t, 5000) || t.tipo != FLUJO_HOLA) return;
      s.mandar(trama(FLUJO_ACEPTADO, {1, 2, 0, 0, 0}));
      Bytes res;
      uint8_t valor = 0x40;
      while (s.siguiente(&t, 2000) && t.tipo != FLUJO_ADIOS) {
        visto += (visto.empty() ? "" : " ") + nombre_tipo(t.tipo);
        if (t.tipo != FLUJO_LOTE && t.tipo != FLUJO_LOTE_SIGUE) continue;
        for (size_t i = 1; i + 1 < t.datos.size(); i += 2)
          if ((t.datos[i] & 0xF0) == FLUJO_OP_LEER) res.push_back(valor++);
        if (t.tipo == FLUJO_LOTE && !res.empty()) {
          res.insert(res.begin(), t.datos[0]);
          s.mandar(trama(FLUJO_RESULTADO, res));
          ++respuestas;
          res.clear();
        }
      }
    });
    const int32_t n = static_cast<int32_t>(c.ops.size() / 2);
    int32_t lecturas = 0;
    for (int32_t i = 0; i < n; ++i) lecturas += (c.ops[2 * i] & 0xF0) == FLUJO_OP_LEER;
    std::vector<uint8_t> leidos(48, 0);
    EXPECT_EQ(flujo_lote(c.ops.data(), n, leidos.data()), lecturas) << c.nombre;
    std::string dicho = flujo_mensajes();
    flujo_cerrar();
    hilo.join();
    EXPECT_EQ(visto, c.visto) << c.nombre;
    EXPECT_EQ(respuestas, c.respuestas) << c.nombre;
    for (int32_t i = 0; i < lecturas; ++i) EXPECT_EQ(leidos[i], 0x40 + i) << c.nombre << " " << i;
    EXPECT_EQ(dicho, "") << c.nombre;
  }
}

}  // namespace
