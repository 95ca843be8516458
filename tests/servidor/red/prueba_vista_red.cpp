// SPDX-License-Identifier: MIT
// The live view over HTTPS: nothing of the board without a token, a watcher cannot order,
// the teacher can; odd requests and stalled watchers hurt neither the server nor the driver.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <thread>

#include "apoyo_red.h"
#include "apoyo_tablero.h"
#include "protocolo_flujo.h"
#include "tablero.h"

namespace {

class VistaRed : public ::testing::Test {
 protected:
  ServidorRed srv;
  void SetUp() override {
    tablero_para_prueba();
    ASSERT_TRUE(arrancar_servidor(srv, {"--view", "127.0.0.1:0"})) << srv.lineas;
    ASSERT_GT(srv.puerto_vista, 0);
  }
  void TearDown() override { parar_servidor(srv); }

  std::unique_ptr<httplib::SSLClient> cliente() {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", srv.puerto_vista);
    c->enable_server_certificate_verification(false);
    c->set_connection_timeout(5, 0);
    c->set_read_timeout(5, 0);
    return c;
  }
  // The session cookie for a token, "" when refused.
  std::string entrar(const std::string& ficha) {
    auto c = cliente();
    auto r = c->Post("/entrar", "ficha=" + ficha, "application/x-www-form-urlencoded");
    if (!r || r->status != 303 || !r->has_header("Set-Cookie")) return "";
    std::string g = r->get_header_value("Set-Cookie");
    return g.substr(0, g.find(';'));
  }
  // The events a watcher with `galleta` gets until one holds `buscado` (or 5 s pass).
  std::string evento_con(const std::string& galleta, const std::string& buscado) {
    auto c = cliente();
    std::string datos;
    auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    c->Get("/eventos", {{"Cookie", galleta}}, [&](const char* d, size_t n) {
      datos.append(d, n);
      return datos.find(buscado) == std::string::npos && std::chrono::steady_clock::now() < hasta;
    });
    return datos;
  }
  void conducir(ClienteCrudo& a, uint8_t salidas) {
    ASSERT_TRUE(a.conectar(srv.puerto));
    ASSERT_EQ(a.entrar(srv.codigo).tipo, FLUJO_ACEPTADO);
    a.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_CONTROL, 7});
    a.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_DATOS, salidas});
    ASSERT_TRUE(esperar_salidas(salidas));
  }
};

TEST_F(VistaRed, SinFichaNadaDelTableroSeVeNiSeOrdena) {
  ClienteCrudo a;
  conducir(a, 0x05);
  auto c = cliente();
  auto pagina = c->Get("/");
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->status, 200);
  EXPECT_EQ(pagina->body.find("\"sal\""), std::string::npos);  // the page alone, no board in it
  EXPECT_EQ(pagina->body.find("http://"), std::string::npos);  // nothing fetched from elsewhere
  struct {
    const char* que;
    httplib::Headers cabeceras;
  } sin[] = {{"no cookie", {}},
             {"a made-up cookie", {{"Cookie", "ruzi_vista=abcdefghjkmnpqrstuvwxyz234567892"}}},
             {"a short cookie", {{"Cookie", "ruzi_vista=x"}}}};
  for (auto& k : sin) {
    auto e = c->Get("/eventos", k.cabeceras);
    ASSERT_TRUE(e) << k.que;
    EXPECT_EQ(e->status, 401) << k.que;
    EXPECT_EQ(e->body.find("sal"), std::string::npos) << k.que;
    auto p = c->Post("/parar", k.cabeceras, "", "text/plain");
    ASSERT_TRUE(p) << k.que;
    EXPECT_EQ(p->status, 403) << k.que;
  }
  EXPECT_EQ(entrar("not-a-token"), "");
  EXPECT_EQ(entrar(""), "");
  EXPECT_EQ(tablero_salidas(), 0x05);
}

TEST_F(VistaRed, ElEspectadorMiraYSoloElDocenteOrdena) {
  ClienteCrudo a;
  conducir(a, 0x09);
  std::string mira = entrar(srv.ficha_espectador);
  ASSERT_NE(mira, "");
  std::string e = evento_con(mira, "\"sal\":9,");
  EXPECT_NE(e.find("\"sal\":9,"), std::string::npos) << e;
  EXPECT_NE(e.find("\"conductor\":\"class#"), std::string::npos) << e;
  EXPECT_NE(e.find("\"docente\":0"), std::string::npos) << e;
  auto c = cliente();
  auto p = c->Post("/parar", {{"Cookie", mira}}, "", "text/plain");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 403);
  EXPECT_EQ(tablero_salidas(), 0x09);
  // A student's token may watch too, and order nothing.
  std::string alumno = entrar(srv.codigo);
  ASSERT_NE(alumno, "");
  p = c->Post("/terminar", {{"Cookie", alumno}}, "", "text/plain");
  EXPECT_EQ(p->status, 403);
  std::string docente = entrar(srv.ficha_docente);
  ASSERT_NE(docente, "");
  EXPECT_NE(evento_con(docente, "\"docente\":1").find("\"docente\":1"), std::string::npos);
  // The teacher's cookie sent by another site's page (another port of this PC counts as the
  // same site for SameSite): refused.
  for (const char* ruta : {"/parar", "/terminar", "/turno"}) {
    p = c->Post(ruta, {{"Cookie", docente}, {"Origin", "https://127.0.0.1:1"}}, "segundos=5",
                "application/x-www-form-urlencoded");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->status, 403) << ruta;
  }
  EXPECT_EQ(tablero_salidas(), 0x09);
  p = c->Post("/parar",
              {{"Cookie", docente},
               {"Origin", "https://127.0.0.1:" + std::to_string(srv.puerto_vista)}},
              "", "text/plain");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 204);
  p = c->Post("/parar", {{"Cookie", docente}}, "", "text/plain");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 204);
  EXPECT_TRUE(esperar_salidas(0));
  Trama fin = a.esperar_tipo(FLUJO_FIN_TURNO);
  ASSERT_EQ(fin.tipo, FLUJO_FIN_TURNO);
  EXPECT_EQ(fin.datos[0], FLUJO_FIN_PARADA);
  // The teacher's acts are in the log, with who drove.
  p = c->Post("/terminar", {{"Cookie", docente}}, "", "text/plain");
  EXPECT_EQ(p->status, 204);
  std::string registro = parar_servidor(srv);
  EXPECT_NE(registro.find("view: the teacher stopped everything: outputs off (class#"),
            std::string::npos)
      << registro;
  EXPECT_NE(registro.find("view: the teacher ended the turn (nobody drove)"), std::string::npos)
      << registro;
}

// The teacher sets a turn's length from the view, the turn under way included; nobody else
// may, and a value that is not a whole number of seconds up to a day changes nothing.
TEST_F(VistaRed, ElDocenteCambiaLoQueDuraUnTurno) {
  ClienteCrudo a;
  conducir(a, 0x03);
  auto c = cliente();
  auto poner = [&](const std::string& galleta, const std::string& valor) {
    auto r = c->Post("/turno", {{"Cookie", galleta}}, "segundos=" + valor,
                     "application/x-www-form-urlencoded");
    return r ? r->status : -1;
  };
  std::string mira = entrar(srv.ficha_espectador), alumno = entrar(srv.codigo),
              docente = entrar(srv.ficha_docente);
  ASSERT_NE(docente, "");
  // Without --turn a turn lasts 300 s: every turn ends.
  std::string e = evento_con(docente, "\"quedan\":");
  size_t q = e.find("\"quedan\":");
  ASSERT_NE(q, std::string::npos) << e;
  int32_t quedan = std::atoi(e.c_str() + q + 9);
  EXPECT_GE(quedan, 290) << e;
  EXPECT_LE(quedan, 300) << e;
  EXPECT_NE(e.find("\"turno\":300"), std::string::npos) << e;  // the length in force, for the page
  EXPECT_EQ(poner(mira, "1"), 403);
  EXPECT_EQ(poner(alumno, "1"), 403);
  for (const char* malo : {"", "abc", "-1", "1.5", "1e3", "86401", "999999", "0x10"})
    EXPECT_EQ(poner(docente, malo), 400) << "'" << malo << "'";
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(tablero_salidas(), 0x03) << "a refused value ended the turn";
  EXPECT_EQ(poner(docente, "1"), 204);
  Trama fin = a.esperar_tipo(FLUJO_FIN_TURNO, 5000);
  ASSERT_EQ(fin.tipo, FLUJO_FIN_TURNO);
  EXPECT_EQ(fin.datos[0], FLUJO_FIN_TIEMPO);
  EXPECT_TRUE(esperar_salidas(0));
  EXPECT_NE(parar_servidor(srv).find("the teacher set a turn's length to 1 s"), std::string::npos);
}

// Requests of any size and content, bounded in count and time: each is answered or
// closed, and afterwards the view and the driver work as before.
TEST_F(VistaRed, PeticionesDeCualquierTamanoYContenidoNoLaTumban) {
  ClienteCrudo a;
  conducir(a, 0x21);
  std::mt19937 azar(20261221);
  std::vector<std::string> peticiones = {
      "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(100000, 'A') + "\r\n\r\n",
      "GET /" + std::string(20000, 'b') + " HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /entrar HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\nficha=",
      "POST /entrar HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\nabc",
      "POST /entrar HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'f'),
      "GET /eventos HTTP/1.1\r\nHost: x\r\nCookie: " + std::string(7000, ';') + "\r\n\r\n",
      "BREW /parar HTCPCP/1.0\r\n\r\n",
      "\r\n\r\n\r\n",
      std::string("GET / HTTP/1.1\r\nHost: \0\0\0\r\n\r\n", 30),
  };
  for (int i = 0; i < 60; ++i) {  // random bytes, random header soup
    std::string s;
    int n = static_cast<int>(azar() % 3000);
    for (int k = 0; k < n; ++k) s += static_cast<char>(azar() % 256);
    peticiones.push_back(i % 2 ? s : "GET /eventos HTTP/1.1\r\n" + s + "\r\n\r\n");
  }
  // All at once, each from an address of its own.
  std::vector<ClienteCrudo> xs(peticiones.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    ASSERT_TRUE(xs[i].conectar(srv.puerto_vista, true, "127.0.1." + std::to_string(i % 250 + 2)));
    xs[i].enviar_bytes(std::vector<uint8_t>(peticiones[i].begin(), peticiones[i].end()));
  }
  // Each answered or closed within the view's read time-out (2 s), never left hanging.
  for (size_t i = 0; i < xs.size(); ++i) {
    std::string r;
    EXPECT_NE(xs[i].recibir_bytes(r, 8000), -1) << peticiones[i].substr(0, 60);
  }
  // The page, a watcher, and the driver, all as before.
  auto c = cliente();
  auto pagina = c->Get("/");
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->status, 200);
  std::string mira = entrar(srv.ficha_espectador);
  ASSERT_NE(mira, "");
  EXPECT_NE(evento_con(mira, "\"sal\":33,").find("\"sal\":33,"), std::string::npos);
  a.enviar(FLUJO_LEER, {7, FLUJO_REG_DATOS});
  Trama v = a.esperar_tipo(FLUJO_VALOR);
  ASSERT_EQ(v.tipo, FLUJO_VALOR);
  EXPECT_EQ(v.datos[1], 0x21);
}

// A class opening the page at once is queued, not turned away: with the server not
// accepting for a moment, 60 connections from 10 PCs are all taken in by the kernel at
// once (a queue of 5 dropped the rest, and each waited a second for its SYN to go again).
TEST_F(VistaRed, UnaClaseQueEntraALaVezEsperaEnColaSinPerderse) {
  signal(SIGPIPE, SIG_IGN);  // a client's write to a connection the server let go
  ASSERT_EQ(kill(srv.pid, SIGSTOP), 0);
  std::vector<int> fds;
  for (int i = 0; i < 60; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in desde{};
    desde.sin_family = AF_INET;
    inet_pton(AF_INET, ("127.0.10." + std::to_string(i % 10 + 2)).c_str(), &desde.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&desde), sizeof desde);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(srv.puerto_vista));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fds.push_back(fd);
  }
  int hechas = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLOUT, 0};
    int e = 1;
    socklen_t l = sizeof e;
    if (poll(&p, 1, 300) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &l) == 0 && e == 0)
      ++hechas;
  }
  kill(srv.pid, SIGCONT);
  for (int fd : fds) close(fd);
  EXPECT_EQ(hechas, 60);
  auto pagina = cliente()->Get("/");
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->status, 200);
}

// Watchers that stop reading hold nobody up: the driver's round trips all come, and a
// watcher that reads still sees the board's last change.
TEST_F(VistaRed, LosMironesAtascadosNoFrenanAlConductor) {
  std::string mira = entrar(srv.ficha_espectador);
  ASSERT_NE(mira, "");
  std::vector<ClienteCrudo> atascados(30);
  const std::string peticion = "GET /eventos HTTP/1.1\r\nHost: x\r\nCookie: " + mira + "\r\n\r\n";
  for (size_t i = 0; i < atascados.size(); ++i) {  // from several addresses: 8 streams each at most
    ClienteCrudo& x = atascados[i];
    ASSERT_TRUE(x.conectar(srv.puerto_vista, true, "127.0.2." + std::to_string(i / 8 + 2), 2048));
    x.enviar_bytes(std::vector<uint8_t>(peticion.begin(),
                                        peticion.end()));  // and never reads again
  }
  ClienteCrudo a;
  conducir(a, 0x01);
  auto t0 = std::chrono::steady_clock::now();
  // 4 s of lamps changing all along: the stalled watchers' buffers fill and their 2 s
  // write time-out runs out while the driver goes on.
  int i = 0;
  for (; std::chrono::steady_clock::now() - t0 < std::chrono::seconds(4); ++i) {
    a.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_DATOS, static_cast<uint8_t>(i % 2 ? 0x02 : 0x01)});
    a.enviar(FLUJO_LEER, {static_cast<uint8_t>(i), FLUJO_REG_DATOS});
    Trama v = a.esperar_tipo(FLUJO_VALOR);
    ASSERT_EQ(v.tipo, FLUJO_VALOR) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("%d round trips in 4 s with 30 stalled watchers\n", i);
  a.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_DATOS, 0x30});
  ASSERT_TRUE(esperar_salidas(0x30));
  EXPECT_NE(evento_con(mira, "\"sal\":48,").find("\"sal\":48,"), std::string::npos);
}

// One peer address holds 8 event streams at most, so one student's script cannot take the
// class's 100: the ninth is refused at once (429), other addresses still get theirs, and a
// closed stream frees its place.
TEST_F(VistaRed, UnaDireccionNoSeQuedaConTodasLasVistas) {
  std::string mira = entrar(srv.ficha_espectador);
  ASSERT_NE(mira, "");
  const std::string peticion = "GET /eventos HTTP/1.1\r\nHost: x\r\nCookie: " + mira + "\r\n\r\n";
  auto abrir = [&](ClienteCrudo& x, const std::string& desde) {
    std::string r;
    if (!x.conectar(srv.puerto_vista, true, desde) ||
        !x.enviar_bytes(std::vector<uint8_t>(peticion.begin(), peticion.end())) ||
        x.recibir_bytes(r, 5000) < 0)
      return std::string("nothing");
    return r.substr(0, r.find("\r\n"));
  };
  std::vector<ClienteCrudo> suyas(9);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(abrir(suyas[i], "127.0.3.2"), "HTTP/1.1 200 OK") << i;
  EXPECT_EQ(abrir(suyas[8], "127.0.3.2"), "HTTP/1.1 429 Too Many Requests");
  ClienteCrudo otra;
  EXPECT_EQ(abrir(otra, "127.0.3.3"), "HTTP/1.1 200 OK");
  suyas[0].cortar();
  // The server sees the closed stream at its next write: the event of a board change.
  ClienteCrudo a;
  conducir(a, 0x01);
  ClienteCrudo de_nuevo;
  std::string visto;
  auto t0 = std::chrono::steady_clock::now();
  while ((visto = abrir(de_nuevo, "127.0.3.2")) != "HTTP/1.1 200 OK" &&
         std::chrono::steady_clock::now() - t0 < std::chrono::seconds(15)) {
    de_nuevo.cortar();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(visto, "HTTP/1.1 200 OK");
}

}  // namespace

namespace {

// The teacher is never locked out by the class: 300 logins with the class code push out
// the oldest of the class's sessions, never the teacher's; 104 streams from 13 addresses
// fill the class's 100, and the teacher's stream is still let in; the teacher's Stop then
// stops the driver.
TEST_F(VistaRed, LaClaseNuncaDejaFueraAlDocente) {
  ClienteCrudo a;
  conducir(a, 0x81);
  std::string docente = entrar(srv.ficha_docente);
  std::string primero = entrar(srv.codigo);
  ASSERT_NE(docente, "");
  ASSERT_NE(primero, "");
  for (int i = 0; i < 300; ++i) ASSERT_NE(entrar(srv.codigo), "") << i;
  auto c = cliente();
  auto quien = [&](const std::string& galleta) {
    auto r = c->Get("/quien", {{"Cookie", galleta}});
    return r ? std::to_string(r->status) + " " + r->body : std::string("nothing");
  };
  EXPECT_EQ(quien(docente), "200 teacher");
  EXPECT_EQ(quien(primero), "401 ");  // the class's own oldest went

  std::string alumno = entrar(srv.codigo);
  auto abrir = [&](ClienteCrudo& x, const std::string& galleta, const std::string& desde) {
    const std::string peticion = "GET /eventos HTTP/1.1\r\nHost: x\r\nCookie: " + galleta +
                                 "\r\n\r\n";
    std::string r;
    if (!x.conectar(srv.puerto_vista, true, desde) ||
        !x.enviar_bytes(std::vector<uint8_t>(peticion.begin(), peticion.end())) ||
        x.recibir_bytes(r, 5000) < 0)
      return std::string("nothing");
    return r.substr(0, r.find("\r\n"));
  };
  std::vector<ClienteCrudo> clase(104);
  int32_t abiertas = 0;
  for (size_t i = 0; i < clase.size(); ++i)
    abiertas += abrir(clase[i], alumno, "127.0.4." + std::to_string(i / 8 + 2)) ==
                "HTTP/1.1 200 OK";
  EXPECT_EQ(abiertas, 100);
  ClienteCrudo del_docente;
  EXPECT_EQ(abrir(del_docente, docente, "127.0.4.2"), "HTTP/1.1 200 OK");
  auto p = c->Post("/parar", {{"Cookie", docente}}, "", "text/plain");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 204);
  EXPECT_TRUE(esperar_salidas(0));
}

// A session pushed out ends its event stream at once (the page then says it ended): the
// teacher's 16 newer logins push out the first.
TEST_F(VistaRed, UnaSesionQueAcabaCierraSuFlujo) {
  std::string primera = entrar(srv.ficha_docente);
  ASSERT_NE(primera, "");
  auto c = cliente();
  std::string datos;
  bool cerrado = false;
  std::thread mira([&] {
    c->Get("/eventos", {{"Cookie", primera}}, [&](const char* d, size_t n) {
      datos.append(d, n);
      return true;
    });
    cerrado = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int i = 0; i < 16; ++i) ASSERT_NE(entrar(srv.ficha_docente), "") << i;
  auto t0 = std::chrono::steady_clock::now();
  mira.join();  // bounded by the client's 5 s read time-out at most
  EXPECT_TRUE(cerrado);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_NE(datos.find("\"docente\":1"), std::string::npos) << datos;
}

}  // namespace

namespace {

// The 64 places of requests still on their way taken by slow ones from 8 addresses: a
// watcher from another address is still served at once, in the place of the oldest.
TEST_F(VistaRed, LlenaDePeticionesLentasOtroEntraEnSeguida) {
  std::vector<ClienteCrudo> lentas(64);
  const std::string inicio = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (size_t i = 0; i < lentas.size(); ++i) {
    ASSERT_TRUE(lentas[i].conectar(srv.puerto_vista, true,
                                   "127.0.10." + std::to_string(i / 8 + 2)));
    ASSERT_TRUE(lentas[i].enviar_bytes(std::vector<uint8_t>(inicio.begin(), inicio.end())));
  }
  ClienteCrudo otra;
  std::string r;
  const std::string entera = inicio + "\r\n";
  ASSERT_TRUE(otra.conectar(srv.puerto_vista, true, "127.0.11.2"));
  ASSERT_TRUE(otra.enviar_bytes(std::vector<uint8_t>(entera.begin(), entera.end())));
  ASSERT_GE(otra.recibir_bytes(r, 2000), 0);
  EXPECT_EQ(r.substr(0, r.find("\r\n")), "HTTP/1.1 200 OK");
}

// Slowloris from one address: 200 TLS connections that send one header line every 1.5 s.
// Those over the address's bound are closed at once, the others when their 3 s for the
// whole request are up (408); all along the teacher's orders are answered at once.
TEST_F(VistaRed, UnaPeticionLentaNoRetieneLaVista) {
  ClienteCrudo a;
  conducir(a, 0x06);
  std::string docente = entrar(srv.ficha_docente);
  ASSERT_NE(docente, "");
  std::vector<ClienteCrudo> lentas(200);
  int32_t dentro = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (ClienteCrudo& x : lentas) {
    const std::string inicio = "POST /terminar HTTP/1.1\r\nHost: x\r\n";
    if (x.conectar(srv.puerto_vista, true, "127.0.6.2") &&
        x.enviar_bytes(std::vector<uint8_t>(inicio.begin(), inicio.end())))
      ++dentro;
  }
  EXPECT_LE(dentro, 8 + 2);  // a refused one may still finish its handshake in the kernel's queue
  auto c = cliente();
  for (int vuelta = 0; vuelta < 4; ++vuelta) {
    const std::string linea = "X-A: a\r\n";
    for (ClienteCrudo& x : lentas)
      if (x.fd >= 0) x.enviar_bytes(std::vector<uint8_t>(linea.begin(), linea.end()));
    auto antes = std::chrono::steady_clock::now();
    auto q = c->Get("/quien", {{"Cookie", docente}});
    ASSERT_TRUE(q);
    EXPECT_EQ(q->body, "teacher");
    EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(1)) << vuelta;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  // None of them is still held: each was answered 408 or closed, 3 s after it came at most.
  int32_t abiertas = 0, en_408 = 0;
  for (ClienteCrudo& x : lentas) {
    std::string r;
    int n = x.fd >= 0 ? x.recibir_bytes(r, 100) : -2;
    en_408 += r.rfind("HTTP/1.1 408", 0) == 0;
    abiertas += n == -1;
  }
  EXPECT_EQ(abiertas, 0);
  EXPECT_GE(en_408, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(9));
  auto p = c->Post("/terminar", {{"Cookie", docente}}, "", "text/plain");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 204);
  EXPECT_TRUE(esperar_salidas(0));
}

// Requests over the bounds are refused in words (431 for the headers' count or size, 413
// for the body, 400 for what HTTP is not); four floods of 2,000,000 header lines (16 MB
// each) grow the server by less than 16 MB.
TEST_F(VistaRed, LasCabecerasTienenLimiteYLaMemoriaTambien) {
  auto con_lineas = [](int n) {
    std::string s = "GET /quien HTTP/1.1\r\n";
    for (int i = 0; i < n; ++i) s += "X-A: a\r\n";
    return s + "\r\n";
  };
  struct {
    std::string peticion;
    const char* estado;
  } casos[] = {
      {con_lineas(64), "HTTP/1.1 401"},
      {con_lineas(65), "HTTP/1.1 431"},
      {"GET / HTTP/1.1\r\nX-A: " + std::string(9000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
      {"POST /entrar HTTP/1.1\r\nContent-Length: 4097\r\n\r\n", "HTTP/1.1 413"},
      {"POST /entrar HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400"},
      {"GET / HTTP/1.1\r\n no-name\r\n\r\n", "HTTP/1.1 400"},
      {"GET /quien HTTP/1.1\r\n\r\n", "HTTP/1.1 401"},
  };
  int i = 0;
  for (const auto& k : casos) {
    ClienteCrudo x;
    ASSERT_TRUE(x.conectar(srv.puerto_vista, true, "127.0.7." + std::to_string(2 + i++)));
    x.enviar_bytes(std::vector<uint8_t>(k.peticion.begin(), k.peticion.end()));
    std::string r;
    while (x.recibir_bytes(r, 4000) > 0) {
    }
    EXPECT_EQ(r.substr(0, 12), k.estado) << k.peticion.substr(0, 40);
  }

  int64_t antes = memoria_kb(srv.pid);
  ASSERT_GT(antes, 0);
  std::vector<std::thread> riadas;
  for (int k = 0; k < 4; ++k)
    riadas.emplace_back([&, k] {
      ClienteCrudo x;
      if (!x.conectar(srv.puerto_vista, true, "127.0.8." + std::to_string(2 + k))) return;
      std::string trozo = "GET / HTTP/1.1\r\n";
      std::string linea = "X-A: a\r\n";
      while (trozo.size() < 65536) trozo += linea;
      for (int64_t enviado = 0; enviado < 16 * 1024 * 1024;
           enviado += static_cast<int64_t>(trozo.size()))
        if (!x.enviar_bytes(std::vector<uint8_t>(trozo.begin(), trozo.end()))) break;
    });
  for (std::thread& t : riadas) t.join();
  int64_t despues = memoria_kb(srv.pid);
  std::printf("server memory: %lld KB before the floods, %lld KB after\n",
              static_cast<long long>(antes), static_cast<long long>(despues));
  if (MEMORIA_MEDIBLE) EXPECT_LT(despues - antes, 16 * 1024);
  EXPECT_EQ(cliente()->Get("/")->status, 200);
}

}  // namespace
