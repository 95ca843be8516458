// SPDX-License-Identifier: MIT
// The client against bad peers, each scripted on the far end of a socketpair handed to it
// as IO_BOARD=fd:N: every case gives exactly its one message (and the absent board's
// line), reads what it must (the value served, or an absent board's 0x78), acts on no frame
// that was not whole and valid, writes nothing to a peer that never announced itself, and
// ends within its time-outs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "cliente_flujo.h"
#include "servidor_falso.h"

namespace {

const Bytes basura = {0x00, 0x13, 0x37, 0xFF, 0x5A, 0xA4, 0x01};

// Waits for the client's LEER and gives its seq (0 when none came).
uint8_t leer_pedido(ServidorFalso& s) {
  TramaRecibida t;
  while (s.siguiente(&t, 5000))
    if (t.tipo == FLUJO_LEER) return t.datos[0];
  return 0;
}

void servir_resto(ServidorFalso& s) {
  uint8_t reg[3] = {0, 0x70, 0};
  s.servir(reg, 5000);
}

struct Caso {
  const char* nombre;
  void (*guion)(ServidorFalso& s);
  const char* mensaje;  // the one failure line holds this; "" for none at all
  uint8_t leido;        // the first read of the status register
  const char* enviado;  // what the client sent
};

const Caso casos[] = {
    // Before the session: nothing is ever written to such a peer.
    {"callado", [](ServidorFalso&) {}, "said nothing within 2 s: no board server announced itself",
     0x78, ""},
    {"basura", [](ServidorFalso& s) { s.mandar(basura); },
     "sent 7 bytes but no board server announcement within 2 s", 0x78, ""},
    {"anuncio_truncado",
     [](ServidorFalso& s) {
       Bytes a = anuncio();
       s.mandar(Bytes(a.begin(), a.begin() + 9));
     },
     "sent 9 bytes but no board server announcement", 0x78, ""},
    {"magia_mala", [](ServidorFalso& s) { s.mandar(anuncio(1, 1, 1, "RUZA")); },
     "is not a board server", 0x78, ""},
    {"otra_trama_primero",
     [](ServidorFalso& s) {
       s.mandar(trama(FLUJO_VALOR, {1, 0x70}) + anuncio());
     },
     "is not a board server", 0x78, ""},
    {"version_mayor_nueva", [](ServidorFalso& s) { s.mandar(anuncio(2)); },
     "the board server speaks version 2.x; this io library speaks 1.x: update it", 0x78, ""},
    {"cierra_antes_de_anunciar",
     [](ServidorFalso& s) {
       s.mandar(basura);
       close(s.fd);
       s.fd = -1;
     },
     "closed the stream before announcing itself", 0x78, ""},
    {"inunda_antes_de_anunciar",
     [](ServidorFalso& s) {
       Bytes mucha(4096, 0x11);
       for (int i = 0; i < 2000 && s.mandar(mucha); ++i) {
       }
     },
     "bytes but no board server announcement within 2 s", 0x78, ""},
    // Getting in step: garbage, and a byte lost in a first announcement, before a good one.
    {"basura_y_anuncio",
     [](ServidorFalso& s) {
       s.mandar(basura);
       if (s.aceptar(anuncio())) servir_resto(s);
     },
     "", 0x70, "HOLA LEER LEER ADIOS"},
    {"anuncio_sin_un_byte_y_otro",
     [](ServidorFalso& s) {
       Bytes a = anuncio();
       a.erase(a.begin() + 5);
       s.mandar(a);
       if (s.aceptar(anuncio(1, FLUJO_CLASE_PUENTE, 0))) servir_resto(s);
     },
     "", 0x70, "HOLA LEER LEER ADIOS"},
    // In the session.
    {"ocupado",
     [](ServidorFalso& s) {
       s.mandar(anuncio());
       s.mandar(trama(FLUJO_ADIOS, {FLUJO_ADIOS_OCUPADO}));
     },
     "is busy: it serves another client", 0x78, "HOLA"},
    {"no_habla_la_version",
     [](ServidorFalso& s) {
       s.mandar(anuncio());
       TramaRecibida t;
       s.siguiente(&t, 5000);
       s.mandar(trama(FLUJO_ERROR, {FLUJO_ERR_VERSION, FLUJO_HOLA}) +
                trama(FLUJO_ADIOS, {FLUJO_ADIOS_VERSION}));
     },
     "does not speak this io library's version 1.x", 0x78, "HOLA"},
    {"callado_al_leer",
     [](ServidorFalso& s) {
       s.aceptar(anuncio());
       leer_pedido(s);
     },
     "stopped answering", 0x78, "HOLA LEER PING"},
    {"cierra_a_media_respuesta",
     [](ServidorFalso& s) {
       s.aceptar(anuncio());
       uint8_t q = leer_pedido(s);
       Bytes v = trama(FLUJO_VALOR, {q, 0x00});
       s.mandar(Bytes(v.begin(), v.begin() + 4));
       close(s.fd);
       s.fd = -1;
     },
     "closed the stream", 0x78, "HOLA LEER"},
    {"byte_perdido_en_la_respuesta",
     [](ServidorFalso& s) {
       s.aceptar(anuncio());
       uint8_t q = leer_pedido(s);
       Bytes v = trama(FLUJO_VALOR, {q, 0x00});
       v.erase(v.begin() + 3);  // its seq: the rest must not be taken for a value
       s.mandar(v);
     },
     "stopped answering", 0x78, "HOLA LEER PING"},
    {"respuesta_truncada_y_buena",
     [](ServidorFalso& s) {
       s.aceptar(anuncio());
       uint8_t q = leer_pedido(s);
       Bytes v = trama(FLUJO_VALOR, {q, 0x00});
       s.mandar(Bytes(v.begin(), v.begin() + 4) + trama(FLUJO_VALOR, {q, 0x70}));
       servir_resto(s);
     },
     "sent a garbled frame (bad check byte); skipped", 0x70, "HOLA LEER LEER ADIOS"},
    {"respuesta_tardia_y_buena",
     [](ServidorFalso& s) {
       s.aceptar(anuncio());
       uint8_t q = leer_pedido(s);
       s.mandar(trama(FLUJO_VALOR, {static_cast<uint8_t>(q - 1), 0x00}) + trama(FLUJO_PONG, {q}) +
                trama(FLUJO_VALOR, {q, 0xA5}));
       servir_resto(s);
     },
     "", 0xA5, "HOLA LEER LEER ADIOS"},
    {"inunda_al_leer",
     [](ServidorFalso& s) {
       s.aceptar(anuncio());
       leer_pedido(s);
       Bytes mucha;
       for (int i = 0; i < 100; ++i) mucha = mucha + trama(FLUJO_PONG, {0}) + basura;
       for (int i = 0; i < 5000 && s.mandar(mucha); ++i) {
       }
     },
     "stopped answering", 0x78, "HOLA LEER PING"},
    {"error_al_leer",  // a real refusal, not a garbled frame
     [](ServidorFalso& s) {
       s.aceptar(anuncio());
       leer_pedido(s);
       s.mandar(trama(FLUJO_ERROR, {FLUJO_ERR_OPERACION, FLUJO_LEER}));
     },
     "refused a message (error 6)", 0x78, "HOLA LEER"},
    // Our frame garbled on the way: a PING drains the peer, and the question goes again.
    {"leer_llego_mal_y_se_repite",
     [](ServidorFalso& s) {
       s.aceptar(anuncio());
       leer_pedido(s);
       s.mandar(trama(FLUJO_ERROR, {FLUJO_ERR_CRC, FLUJO_LEER}));
       servir_resto(s);
     },
     "", 0x70, "HOLA LEER PING LEER LEER ADIOS"},
    {"siempre_llega_mal",
     [](ServidorFalso& s) {
       s.aceptar(anuncio());
       TramaRecibida t;
       while (s.siguiente(&t, 5000))
         if (t.tipo == FLUJO_LEER && !s.mandar(trama(FLUJO_ERROR, {FLUJO_ERR_CRC, FLUJO_LEER})))
           break;
         else if (t.tipo == FLUJO_PING && !s.mandar(trama(FLUJO_PONG, t.datos)))
           break;
     },
     "got our messages garbled 4 times in a row", 0x78, "HOLA LEER PING LEER PING LEER PING LEER"},
    {"vuelve_a_anunciarse",
     [](ServidorFalso& s) {
       s.aceptar(anuncio(1, FLUJO_CLASE_PUENTE, 0));
       leer_pedido(s);
       s.mandar(anuncio(1, FLUJO_CLASE_PUENTE, 0));
     },
     "started again and lost this session", 0x78, "HOLA LEER"},
    {"anuncio_en_sesion_viva",  // a bridge's, to a host without fail-safe that went quiet
     [](ServidorFalso& s) {
       s.aceptar(anuncio(1, FLUJO_CLASE_PUENTE, 0));
       uint8_t q = leer_pedido(s);
       s.mandar(anuncio(1, FLUJO_CLASE_PUENTE, FLUJO_ANUNCIO_SESION) +
                trama(FLUJO_VALOR, {q, 0xA5}));
       servir_resto(s);
     },
     "", 0xA5, "HOLA LEER LEER ADIOS"},
};

class MalosPares : public testing::TestWithParam<Caso> {};
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

int contar_lineas(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST_P(MalosPares, UnMensajeYNadaMas) {
  const Caso& c = GetParam();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ServidorFalso s(sv[0]);
  ASSERT_TRUE(flujo_elegir(("fd:" + std::to_string(sv[1])).c_str()));
  std::thread servidor([&] {
    c.guion(s);
    s.hasta_cierre(8000);
  });
  auto t0 = std::chrono::steady_clock::now();
  uint8_t v = flujo_leer(889);
  uint8_t v2 = flujo_leer(889);
  int32_t instalado = flujo_instalado();
  auto dt = std::chrono::steady_clock::now() - t0;
  std::string dicho = flujo_mensajes();
  flujo_cerrar();
  servidor.join();

  EXPECT_EQ(v, c.leido);
  EXPECT_EQ(v2,
            c.leido == 0x78 ? 0x78 : 0x70);  // an absent board stays absent, at once and silently
  EXPECT_EQ(instalado, c.leido == 0x78 ? 0 : 1);
  if (!c.mensaje[0]) {
    EXPECT_EQ(dicho, "");
  } else if (c.leido == 0x78) {
    EXPECT_EQ(contar_lineas(dicho), 2) << dicho;
    EXPECT_NE(dicho.find(c.mensaje), std::string::npos) << dicho;
    EXPECT_NE(dicho.find("running as a board that is not there"), std::string::npos) << dicho;
  } else {
    EXPECT_NE(dicho.find(c.mensaje), std::string::npos)
        << dicho;  // reported, and the session goes on
    EXPECT_EQ(contar_lineas(dicho), 1) << dicho;
  }
  EXPECT_EQ(s.tipos(), c.enviado);
  // Nothing waits longer than its time-out: 2 s for the announcement, 1 s for an answer.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(dt).count(), 6000);
}

INSTANTIATE_TEST_SUITE_P(Tabla, MalosPares, testing::ValuesIn(casos),
                         [](const testing::TestParamInfo<Caso>& i) {
                           return std::string(i.param.nombre);
                         });

}  // namespace

namespace {

// A bridge reset in mid-session says so in its announcement: the client says once that
// the board was reset and its outputs are off, the access in flight reads as absent, and
// the next access opens a new session on the same stream.
TEST(PuenteReiniciado, SeDiceUnaVezYLaSiguienteLlamadaAbreOtraSesion) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ServidorFalso s(sv[0]);
  ASSERT_TRUE(flujo_elegir(("fd:" + std::to_string(sv[1])).c_str()));
  std::thread servidor([&] {
    s.aceptar(anuncio(1, FLUJO_CLASE_PUENTE, 0));
    leer_pedido(s);
    if (s.aceptar(anuncio(1, FLUJO_CLASE_PUENTE, FLUJO_ANUNCIO_ARRANQUE))) servir_resto(s);
    s.hasta_cierre(8000);
  });
  uint8_t en_vuelo = flujo_leer(889);
  uint8_t despues = flujo_leer(889);
  int32_t instalado = flujo_instalado();
  std::string dicho = flujo_mensajes();
  flujo_cerrar();
  servidor.join();
  EXPECT_EQ(en_vuelo, 0x78);
  EXPECT_EQ(despues, 0x70);
  EXPECT_EQ(instalado, 1);
  EXPECT_EQ(contar_lineas(dicho), 1) << dicho;
  EXPECT_NE(dicho.find("started: outputs off; the program's next access opens a new session"),
            std::string::npos)
      << dicho;
  EXPECT_EQ(s.tipos(), "HOLA LEER HOLA LEER ADIOS");
}

}  // namespace

namespace {

// What the peer says about a write reaches the client while the program only writes (here
// it sleeps): a garbled "all off" is sent again at once, a refusal or a goodbye ends the
// session at once, and neither waits for the program's next read.
TEST(EscrituraSinRespuesta, LoQueDiceElParLlegaSinLeer) {
#if defined(__SANITIZE_THREAD__)
  // The watch on the input lasts the answer time; ThreadSanitizer's slowdown of the peer's
  // thread can put its answer past it, and then the next read takes it, as the page allows.
  GTEST_SKIP() << "timed against the answer time: not under ThreadSanitizer";
#endif
  const Bytes APAGAR = {FLUJO_OP_ESCRIBIR + 2, 7, FLUJO_OP_ESCRIBIR + 0, 0};
  struct Caso {
    const char* nombre;
    Bytes contesta;     // to the first "all off" batch
    const char* dicho;  // the line said ("" none)
    int32_t apagados;   // "all off" batches the peer got
    int32_t instalado;  // the board afterwards
  } casos[] = {
      {"garbled", trama(FLUJO_ERROR, {FLUJO_ERR_CRC, FLUJO_LOTE}), "", 2, 1},
      {"refused", trama(FLUJO_ERROR, {FLUJO_ERR_OPERACION, FLUJO_LOTE}),
       "refused a message (error 6)", 1, 0},
      {"goodbye", trama(FLUJO_ADIOS, {FLUJO_ADIOS_FIN}), "ended the session (reason 0)", 1, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ServidorFalso s(sv[0]);
    ASSERT_TRUE(flujo_elegir(("fd:" + std::to_string(sv[1])).c_str()));
    std::atomic<int32_t> apagados{0};
    std::thread hilo([&] {
      s.mandar(anuncio());
      TramaRecibida t;
      if (!s.siguiente(&t, 5000) || t.tipo != FLUJO_HOLA) return;
      s.mandar(trama(FLUJO_ACEPTADO, {1, 1, 0, 0, 0}));
      while (s.siguiente(&t, 3000)) {
        if (t.tipo == FLUJO_PING) s.mandar(trama(FLUJO_PONG, t.datos));
        if (t.tipo == FLUJO_LOTE && Bytes(t.datos.begin() + 1, t.datos.end()) == APAGAR &&
            ++apagados == 1)
          s.mandar(c.contesta);
        if (t.tipo == FLUJO_ADIOS) break;
      }
    });
    ASSERT_EQ(flujo_instalado(), 1);
    flujo_lote(APAGAR.data(), 2, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const int32_t vistos = apagados;  // before the program's next call
    EXPECT_EQ(vistos, c.apagados);
    EXPECT_EQ(flujo_instalado(), c.instalado);  // (it also waits for the thread's exchange)
    const std::string dicho = flujo_mensajes();
    if (c.dicho[0])
      EXPECT_NE(dicho.find(c.dicho), std::string::npos) << dicho;
    else
      EXPECT_EQ(dicho, "");
    flujo_cerrar();
    hilo.join();
  }
}

// RETENIDO that never ends is a hung server, not a hold: every hold is let go after 2 s
// and the longest batch takes 23 x 255 ms, so the read ends after those and the answer
// time, as a server that stopped answering.
TEST(EscrituraSinRespuesta, RetenidoSinFinTieneTope) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ServidorFalso s(sv[0]);
  ASSERT_TRUE(flujo_elegir(("fd:" + std::to_string(sv[1])).c_str()));
  std::thread hilo([&] {
    s.mandar(anuncio());
    TramaRecibida t;
    if (!s.siguiente(&t, 5000) || t.tipo != FLUJO_HOLA) return;
    s.mandar(trama(FLUJO_ACEPTADO, {1, 1, 0, 0, 0}));
    if (!s.siguiente(&t, 5000) || t.tipo != FLUJO_LEER) return;
    for (int i = 0; i < 96 && s.mandar(trama(FLUJO_RETENIDO, {})); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
  });
  ASSERT_EQ(flujo_instalado(), 1);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(flujo_leer(889), FLUJO_ESTADO_AUSENTE);
  int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  const int64_t tope = FLUJO_RETENCION_TOPE_MS + FLUJO_MAX_OPERACIONES * 255 +
                       FLUJO_ESPERA_RESPUESTA_MS;
  EXPECT_GE(ms, tope - 300);
  EXPECT_LT(ms, tope + 700);
  EXPECT_NE(std::string(flujo_mensajes()).find("stopped answering"), std::string::npos)
      << flujo_mensajes();
  flujo_cerrar();  // the server's next RETENIDO finds the stream closed
  hilo.join();
}

}  // namespace
