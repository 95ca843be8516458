// SPDX-License-Identifier: MIT
// `tablero servir --network` end to end on loopback: TLS, tokens, turns, the outputs off
// between turns and on every lost driver, the teacher's orders, and strangers refused
// without effect on the board or on the driver.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "apoyo_red.h"
#include "apoyo_tablero.h"
#include "protocolo_flujo.h"
#include "tablero.h"

namespace {

using Reloj = std::chrono::steady_clock;

class ServidorEnRed : public ::testing::Test {
 protected:
  ServidorRed srv;
  void SetUp() override {
    tablero_para_prueba();
    ASSERT_TRUE(arrancar_servidor(srv, {"--tokens", "4", "--tokens-file",
                                        carpeta_temporal() + "/alumnos"}))
        << srv.lineas;
    ASSERT_EQ(srv.fichas.size(), 4u);
  }
  void TearDown() override { parar_servidor(srv); }

  // A client that drives: the ANUNCIO, its token, ACEPTADO.
  void conducir(ClienteCrudo& c, const std::string& ficha) {
    ASSERT_TRUE(c.conectar(srv.puerto));
    Trama t = c.entrar(ficha);
    ASSERT_EQ(t.tipo, FLUJO_ACEPTADO);
  }
  static void salidas(ClienteCrudo& c, uint8_t v) {
    c.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_CONTROL, 7});
    c.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_DATOS, v});
  }
  // A read round trip: the driver is served.
  static bool responde(ClienteCrudo& c, uint8_t seq) {
    c.enviar(FLUJO_LEER, {seq, FLUJO_REG_DATOS});
    Trama t = c.esperar_tipo(FLUJO_VALOR, 5000);
    return t.tipo == FLUJO_VALOR && t.datos.size() == 2 && t.datos[0] == seq;
  }
};

TEST_F(ServidorEnRed, UnAlumnoConduceYAlIrseLasSalidasSeApagan) {
  ClienteCrudo c;
  ASSERT_TRUE(c.conectar(srv.puerto));
  Trama a = c.recibir();
  ASSERT_EQ(a.tipo, FLUJO_ANUNCIO);
  ASSERT_EQ(a.datos.size(), 12u);
  EXPECT_EQ(a.datos[6], FLUJO_CLASE_RED);
  c.enviar(FLUJO_FICHA, std::vector<uint8_t>(srv.fichas[0].begin(), srv.fichas[0].end()));
  c.enviar(FLUJO_HOLA, {1, 0, 0, 0});
  ASSERT_EQ(c.recibir().tipo, FLUJO_ACEPTADO);
  salidas(c, 0x05);
  ASSERT_TRUE(responde(c, 1));
  EXPECT_EQ(tablero_salidas(), 0x05);
  c.enviar(FLUJO_ADIOS, {FLUJO_ADIOS_FIN});
  c.cerrar();
  EXPECT_TRUE(esperar_salidas(0));
  // Through the board's own output sequence: control 7, then data 0.
  std::string t = traza_texto();
  EXPECT_NE(t.find("W890:7 W888:5 R888:5"), std::string::npos) << t;
  EXPECT_NE(t.rfind("W890:7 W888:0"), std::string::npos) << t;
}

TEST_F(ServidorEnRed, TresEnColaCadaUnoASuTurnoConLasSalidasApagadasEntreMedias) {
  ClienteCrudo a, b, c;
  conducir(a, srv.fichas[0]);
  ASSERT_TRUE(b.conectar(srv.puerto));
  ASSERT_EQ(b.entrar(srv.fichas[1]).tipo, FLUJO_ESPERA);
  ASSERT_TRUE(c.conectar(srv.puerto));
  Trama e = c.entrar(srv.fichas[2]);
  ASSERT_EQ(e.tipo, FLUJO_ESPERA);
  ASSERT_EQ(e.datos.size(), 1u);
  EXPECT_EQ(e.datos[0], 2);  // two ahead: the driver and b
  salidas(a, 0x0F);
  ASSERT_TRUE(responde(a, 1));
  ASSERT_EQ(tablero_salidas(), 0x0F);
  // While a drives, b and c keep hearing their places.
  Trama eb = b.recibir(2000);
  EXPECT_EQ(eb.tipo, FLUJO_ESPERA);
  a.enviar(FLUJO_ADIOS, {FLUJO_ADIOS_FIN});
  a.cerrar();
  ASSERT_EQ(b.esperar_tipo(FLUJO_ACEPTADO).tipo, FLUJO_ACEPTADO);
  EXPECT_EQ(tablero_salidas(), 0);  // off before b's turn began
  std::vector<Trama> vistas;
  // c moves up to one ahead.
  bool uno = false;
  for (int i = 0; i < 10 && !uno; ++i) {
    Trama t = c.esperar_tipo(FLUJO_ESPERA, 2000);
    uno = t.tipo == FLUJO_ESPERA && t.datos[0] == 1;
  }
  EXPECT_TRUE(uno);
  salidas(b, 0x30);
  ASSERT_TRUE(responde(b, 2));
  EXPECT_EQ(tablero_salidas(), 0x30);
  // b's program is killed: its socket goes without a word.
  b.cortar();
  ASSERT_EQ(c.esperar_tipo(FLUJO_ACEPTADO).tipo, FLUJO_ACEPTADO);
  EXPECT_EQ(tablero_salidas(), 0);
  ASSERT_TRUE(responde(c, 3));
}

TEST_F(ServidorEnRed, KillMenos9DeUnConductorTerminaSuTurnoConLasSalidasApagadas) {
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    ClienteCrudo c;
    if (!c.conectar(srv.puerto) || c.entrar(srv.fichas[0]).tipo != FLUJO_ACEPTADO) _exit(1);
    salidas(c, 0x22);
    if (!responde(c, 1)) _exit(1);
    (void)!write(tubo[1], "y", 1);
    for (;;) pause();
  }
  close(tubo[1]);
  char listo = 0;
  ASSERT_EQ(read(tubo[0], &listo, 1), 1);
  close(tubo[0]);
  EXPECT_EQ(tablero_salidas(), 0x22);
  ClienteCrudo siguiente;
  ASSERT_TRUE(siguiente.conectar(srv.puerto));
  ASSERT_EQ(siguiente.entrar(srv.fichas[1]).tipo, FLUJO_ESPERA);
  kill(hijo, SIGKILL);
  waitpid(hijo, nullptr, 0);
  ASSERT_EQ(siguiente.esperar_tipo(FLUJO_ACEPTADO).tipo, FLUJO_ACEPTADO);
  EXPECT_EQ(tablero_salidas(), 0);
}

TEST_F(ServidorEnRed, LaParadaDelDocenteApagaAMitadDeTurno) {
  ClienteCrudo a, docente;
  conducir(a, srv.fichas[0]);
  salidas(a, 0x0A);
  ASSERT_TRUE(responde(a, 1));
  ASSERT_TRUE(docente.conectar(srv.puerto));
  ASSERT_EQ(docente.recibir().tipo, FLUJO_ANUNCIO);
  docente.enviar(FLUJO_FICHA,
                 std::vector<uint8_t>(srv.ficha_docente.begin(), srv.ficha_docente.end()));
  docente.enviar(FLUJO_ORDEN, {FLUJO_ORDEN_PARAR});
  EXPECT_TRUE(esperar_salidas(0));
  Trama fin = a.esperar_tipo(FLUJO_FIN_TURNO);
  ASSERT_EQ(fin.tipo, FLUJO_FIN_TURNO);
  EXPECT_EQ(fin.datos[0], FLUJO_FIN_PARADA);
  EXPECT_EQ(a.recibir().tipo, FLUJO_ADIOS);
  // What the stopped driver still sends does nothing.
  salidas(a, 0xFF);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(tablero_salidas(), 0);
}

TEST_F(ServidorEnRed, ElDocenteTomaLaTablaYUnAlumnoNoPuedeOrdenar) {
  ClienteCrudo a, b, docente;
  conducir(a, srv.fichas[0]);
  salidas(a, 0x01);
  ASSERT_TRUE(responde(a, 1));
  // A student's ORDEN is refused and changes nothing.
  ASSERT_TRUE(b.conectar(srv.puerto));
  ASSERT_EQ(b.recibir().tipo, FLUJO_ANUNCIO);
  b.enviar(FLUJO_FICHA, std::vector<uint8_t>(srv.fichas[1].begin(), srv.fichas[1].end()));
  b.enviar(FLUJO_ORDEN, {FLUJO_ORDEN_PARAR});
  Trama err = b.recibir();
  ASSERT_EQ(err.tipo, FLUJO_ERROR);
  EXPECT_EQ(err.datos[0], FLUJO_ERR_OPERACION);
  EXPECT_EQ(tablero_salidas(), 0x01);
  ASSERT_TRUE(responde(a, 2));
  // The teacher's HOLA ends the student's turn and drives next.
  ASSERT_TRUE(docente.conectar(srv.puerto));
  Trama primera =
      docente.entrar(srv.ficha_docente);  // ESPERA 1 or, once a is out, ACEPTADO at once
  Trama fin = a.esperar_tipo(FLUJO_FIN_TURNO);
  ASSERT_EQ(fin.tipo, FLUJO_FIN_TURNO);
  EXPECT_EQ(fin.datos[0], FLUJO_FIN_DOCENTE);
  if (primera.tipo != FLUJO_ACEPTADO) {
    ASSERT_EQ(docente.esperar_tipo(FLUJO_ACEPTADO).tipo, FLUJO_ACEPTADO);
  }
  EXPECT_EQ(tablero_salidas(), 0);
  ASSERT_TRUE(responde(docente, 3));
}

TEST_F(ServidorEnRed, LosExtranosSeRechazanSinTocarLaTablaNiAlConductor) {
  ClienteCrudo a;
  conducir(a, srv.fichas[0]);
  salidas(a, 0x11);
  ASSERT_TRUE(responde(a, 1));
  const uint32_t antes = tablero_ultimo_orden();
  std::string fd = srv.fichas[3];
  struct Caso {
    const char* que;
    std::vector<uint8_t> bytes;
  };
  auto trama = [](uint8_t tipo, std::vector<uint8_t> d) {
    uint8_t t[FLUJO_MAX_TRAMA];
    int n = flujo_armar(t, tipo, d.data(), static_cast<uint8_t>(d.size()));
    return std::vector<uint8_t>(t, t + n);
  };
  auto mas = [](std::vector<uint8_t> x, const std::vector<uint8_t>& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  std::string casi = fd.substr(0, fd.size() - 1) + (fd.back() == 'a' ? "b" : "a");
  std::vector<Caso> casos = {
      {"wrong token", mas(trama(FLUJO_FICHA, std::vector<uint8_t>(casi.begin(), casi.end())), trama(FLUJO_HOLA, {1, 0, 0, 0}))},
      {"no token, HOLA first", trama(FLUJO_HOLA, {1, 0, 0, 0})},
      {"a board write before anything", trama(FLUJO_ESCRIBIR, {FLUJO_REG_DATOS, 0xFF})},
      {"the watch-only token", mas(trama(FLUJO_FICHA, std::vector<uint8_t>(srv.ficha_espectador.begin(), srv.ficha_espectador.end())),
                                   trama(FLUJO_HOLA, {1, 0, 0, 0}))},
      {"garbage", std::vector<uint8_t>{0x00, 0x13, 0xA5, 0xFF, 0xFF, 0x00, 0x13}},
      {"a frame cut in its middle", std::vector<uint8_t>{0xA5, 0x40, 0x30, 1, 2, 3}},
      {"a token with a bad check byte", [&] {
         auto v = trama(FLUJO_FICHA, std::vector<uint8_t>(fd.begin(), fd.end()));
         v.back() ^= 1;
         return v;
       }()},
  };
  // Each from an address of its own, so that no case waits for the others' slowing down.
  int desde = 2;
  for (const Caso& k : casos) {
    ClienteCrudo x;
    ASSERT_TRUE(x.conectar(srv.puerto, true, "127.0.0." + std::to_string(desde++))) << k.que;
    ASSERT_EQ(x.recibir().tipo, FLUJO_ANUNCIO) << k.que;
    x.enviar_bytes(k.bytes);
    Trama t = x.recibir(15000);
    EXPECT_EQ(t.tipo, FLUJO_NEGADA) << k.que;
    EXPECT_EQ(x.recibir(15000).tipo, FLUJO_ADIOS) << k.que;
    EXPECT_EQ(x.recibir(15000).tipo, -2) << k.que;  // and closed
    EXPECT_EQ(tablero_salidas(), 0x11) << k.que;
  }
  // Plain TCP to the TLS port: closed, nothing answered.
  {
    ClienteCrudo x;
    ASSERT_TRUE(x.conectar(srv.puerto, false));
    x.enviar(FLUJO_FICHA, std::vector<uint8_t>(fd.begin(), fd.end()));
    x.enviar(FLUJO_HOLA, {1, 0, 0, 0});
    x.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_DATOS, 0xFF});
    Trama t = x.recibir(8000);
    EXPECT_NE(t.tipo, FLUJO_ANUNCIO);
    EXPECT_NE(t.tipo, FLUJO_ACEPTADO);
  }
  // None of them made a single access; the driver is served as before.
  EXPECT_EQ(tablero_ultimo_orden(), antes + 0);
  ASSERT_TRUE(responde(a, 2));
  EXPECT_EQ(tablero_salidas(), 0x11);
  // The refusals were logged without the token.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  char b[65536];
  ssize_t n = read(srv.salida, b, sizeof b);
  std::string registro = n > 0 ? std::string(b, static_cast<size_t>(n)) : "";
  EXPECT_NE(registro.find("refused a client from 127.0.0.2: wrong token"), std::string::npos)
      << registro;
  EXPECT_EQ(registro.find(casi), std::string::npos);
}

TEST_F(ServidorEnRed, LosFallosRepetidosSeFrenan) {
  auto una = [&] {
    ClienteCrudo x;
    EXPECT_TRUE(x.conectar(srv.puerto));
    x.recibir();
    x.enviar(FLUJO_FICHA, {'n', 'o', 'p', 'e'});
    auto t0 = Reloj::now();
    x.recibir(15000);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - t0).count();
  };
  una();
  una();
  una();
  EXPECT_GE(una(), 900);  // the fourth failure in a row waits at least a second (lower bound only)
}

TEST_F(ServidorEnRed, UnaAvalanchaDeConexionesNoFrenaAlConductor) {
  ClienteCrudo a;
  conducir(a, srv.fichas[0]);
  salidas(a, 0x03);
  ASSERT_TRUE(responde(a, 0));
  const uint32_t antes = tablero_ultimo_orden();
  std::vector<ClienteCrudo> avalancha(200);
  int abiertas = 0;
  for (ClienteCrudo& x : avalancha) abiertas += x.conectar(srv.puerto, false) ? 1 : 0;
  EXPECT_GT(abiertas, 0);
  for (ClienteCrudo& x : avalancha) x.enviar_bytes(std::vector<uint8_t>(64, 0xA5));
  // The driver goes on being served while they are there.
  for (uint8_t i = 1; i <= 20; ++i) ASSERT_TRUE(responde(a, i));
  // Over the per-address bound, most were closed at once.
  int cerradas = 0;
  for (ClienteCrudo& x : avalancha) cerradas += x.recibir(50).tipo == -2 ? 1 : 0;
  EXPECT_GT(cerradas, 150);
  EXPECT_EQ(tablero_ultimo_orden(), antes + 20);  // only the driver's reads
  EXPECT_EQ(tablero_salidas(), 0x03);
}

TEST(ServidorEnRedTiempo, ElTurnoAcabaCuandoSeAcabaSuTiempo) {
  tablero_para_prueba();
  ServidorRed srv;
  ASSERT_TRUE(arrancar_servidor(srv, {"--turn", "1"})) << srv.lineas;
  ClienteCrudo a;
  ASSERT_TRUE(a.conectar(srv.puerto));
  ASSERT_EQ(a.entrar(srv.codigo).tipo, FLUJO_ACEPTADO);  // the class code lets in too
  a.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_CONTROL, 7});
  a.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_DATOS, 0x40});
  EXPECT_TRUE(esperar_salidas(0x40));
  Trama fin = a.esperar_tipo(FLUJO_FIN_TURNO, 10000);
  ASSERT_EQ(fin.tipo, FLUJO_FIN_TURNO);
  EXPECT_EQ(fin.datos[0], FLUJO_FIN_TIEMPO);
  EXPECT_TRUE(esperar_salidas(0));
  parar_servidor(srv);
}

}  // namespace

namespace {

// A program on the io library (examples/motor.c) through tls://, as a student runs it.
Resultado motor_por_red(const ServidorRed& srv, const std::string& cliente,
                        const std::vector<std::string>& mas) {
  std::vector<std::string> entorno = {"IO_BOARD=tls://127.0.0.1:" + std::to_string(srv.puerto),
                                      "XDG_CONFIG_HOME=" + cliente,
                                      "IO_BOARD_TOKEN",
                                      "IO_BOARD_TOKEN_FILE",
                                      "LANG",
                                      "LANGUAGE",
                                      "LC_ALL"};
  entorno.insert(entorno.end(), mas.begin(), mas.end());
  return correr_todo({CLIENTE}, entorno);
}

// The program's own accesses, without the server's outputs-off sequences after it.
std::string sin_apagados(std::string t) {
  const std::string apagado = " W890:7 W888:0";
  while (t.size() >= apagado.size() &&
         t.compare(t.size() - apagado.size(), apagado.size(), apagado) == 0)
    t.resize(t.size() - apagado.size());
  return t;
}

TEST(ClienteTls, UnProgramaHaceEnLaTablaLoMismoPorTlsQueDirecto) {
  tablero_para_prueba();
  uint32_t desde = tablero_ultimo_orden();
  Resultado directo = correr_todo({CLIENTE}, {"IO_BOARD", "LANG", "LANGUAGE", "LC_ALL"});
  ASSERT_EQ(directo.codigo, 0) << directo.salida;
  std::string traza_directa = traza_texto(desde);
  ASSERT_NE(traza_directa.find("W888:2"), std::string::npos) << traza_directa;

  tablero_para_prueba();
  ServidorRed srv;
  ASSERT_TRUE(arrancar_servidor(srv, {"--tokens", "1", "--tokens-file",
                                      carpeta_temporal() + "/alumnos"}));
  std::string cliente = carpeta_temporal();
  desde = tablero_ultimo_orden();
  Resultado red = motor_por_red(srv, cliente, {"IO_BOARD_TOKEN=" + srv.fichas[0]});
  ASSERT_EQ(red.codigo, 0) << red.salida;
  EXPECT_NE(red.salida.find("first connection: pinned the server's certificate SHA256:"),
            std::string::npos)
      << red.salida;
  EXPECT_TRUE(esperar_salidas(0));
  std::this_thread::sleep_for(
      std::chrono::milliseconds(200));  // the server's outputs off after the end
  std::string traza_red = traza_texto(desde);
  EXPECT_EQ(sin_apagados(traza_red), sin_apagados(traza_directa));
  EXPECT_NE(traza_red.rfind("W890:7 W888:0"), std::string::npos);
  // The program printed the same.
  EXPECT_NE(red.salida.find("M1 D: salidas 2, motor 1 D"), std::string::npos) << red.salida;
  parar_servidor(srv);
}

TEST(ClienteTls, SinFichaFichaMalaYArchivoAbiertoNoConducen) {
  tablero_para_prueba();
  ServidorRed srv;
  ASSERT_TRUE(arrancar_servidor(srv, {"--tokens", "1", "--tokens-file",
                                      carpeta_temporal() + "/alumnos"}));
  std::string cliente = carpeta_temporal();
  std::string abierto = carpeta_temporal() + "/ficha";
  {
    std::FILE* f = std::fopen(abierto.c_str(), "w");
    std::fprintf(f, "%s\n", srv.fichas[0].c_str());
    std::fclose(f);
    chmod(abierto.c_str(), 0644);
  }
  std::string propio = carpeta_temporal() + "/ficha_propia";
  {
    std::FILE* f = std::fopen(propio.c_str(), "w");
    std::fprintf(f, "%s\n", srv.fichas[0].c_str());
    std::fclose(f);
    chmod(propio.c_str(), 0600);
  }
  struct Caso {
    std::vector<std::string> entorno;
    const char* linea;
  } casos[] = {
      {{}, "wants a token: set IO_BOARD_TOKEN or IO_BOARD_TOKEN_FILE"},
      {{"IO_BOARD_TOKEN=not-a-token"}, "refused the token"},
      {{"IO_BOARD_TOKEN_FILE=" + abierto}, "the token file cannot be used"},
  };
  const uint32_t antes = tablero_ultimo_orden();
  for (const Caso& k : casos) {
    Resultado r = motor_por_red(srv, cliente, k.entorno);
    EXPECT_NE(r.salida.find(k.linea), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("running as a board that is not there"), std::string::npos) << r.salida;
  }
  EXPECT_EQ(tablero_ultimo_orden(), antes);  // not one access
  Resultado bien = motor_por_red(srv, cliente, {"IO_BOARD_TOKEN_FILE=" + propio});
  EXPECT_EQ(bien.salida.find("not there"), std::string::npos) << bien.salida;
  EXPECT_GT(tablero_ultimo_orden(), antes);
  parar_servidor(srv);
}

TEST(ClienteTls, UnCertificadoCambiadoSeRechazaConUnaLinea) {
  tablero_para_prueba();
  ServidorRed a;
  ASSERT_TRUE(arrancar_servidor(a));
  std::string cliente = carpeta_temporal();
  Resultado primera = motor_por_red(a, cliente, {"IO_BOARD_TOKEN=" + a.codigo});
  EXPECT_EQ(primera.salida.find("not there"), std::string::npos) << primera.salida;
  Resultado segunda = motor_por_red(a, cliente, {"IO_BOARD_TOKEN=" + a.codigo});
  EXPECT_EQ(segunda.salida.find("pinned"), std::string::npos) << segunda.salida;  // known now
  int32_t puerto = a.puerto;
  parar_servidor(a);
  // Another server (another certificate) on the same address and port.
  ServidorRed b;
  ASSERT_TRUE(arrancar_servidor(b, {}, puerto));
  const uint32_t antes = tablero_ultimo_orden();
  Resultado r = motor_por_red(b, cliente, {"IO_BOARD_TOKEN=" + b.codigo});
  EXPECT_NE(r.salida.find("io: the board at tls://127.0.0.1:" + std::to_string(puerto) +
                          " cannot be reached: the server's certificate changed: refused"),
            std::string::npos)
      << r.salida;
  EXPECT_EQ(tablero_ultimo_orden(), antes);
  parar_servidor(b);
}

}  // namespace

namespace {

// A server that takes the connection and closes it at once, again and again (a full one, or
// not ours): the program is told and goes on as with no board, never killed by SIGPIPE.
TEST(ClienteTls, UnServidorQueCierraEnSeguidaNoMataAlPrograma) {
  int escucha = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(escucha, 0);
  sockaddr_in d{};
  d.sin_family = AF_INET;
  d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof d;
  ASSERT_EQ(bind(escucha, reinterpret_cast<sockaddr*>(&d), sizeof d), 0);
  ASSERT_EQ(listen(escucha, 16), 0);
  ASSERT_EQ(getsockname(escucha, reinterpret_cast<sockaddr*>(&d), &largo), 0);
  std::atomic<bool> fin{false};
  std::thread portero([&] {
    while (!fin) {
      pollfd p{escucha, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      int c = accept(escucha, nullptr, nullptr);
      if (c < 0) continue;
      close(c);
    }
  });
  std::string cliente = carpeta_temporal();
  Resultado r = correr_todo({CLIENTE},
                            {"IO_BOARD=tls://127.0.0.1:" + std::to_string(ntohs(d.sin_port)),
                             "XDG_CONFIG_HOME=" + cliente, "IO_BOARD_TOKEN=x",
                             "IO_BOARD_TOKEN_FILE", "LANG", "LANGUAGE", "LC_ALL"});
  fin = true;
  portero.join();
  close(escucha);
  EXPECT_EQ(r.senal, 0) << r.salida;
  EXPECT_EQ(r.codigo, 0) << r.salida;
  EXPECT_NE(r.salida.find("io: the board at tls://127.0.0.1:"), std::string::npos) << r.salida;
}

}  // namespace

namespace {

// Random frames (with good check bytes, so they reach the parser) and random bytes,
// before a token and as the driver, bounded in count: the server answers or closes each,
// switches the outputs off after every turn, and serves the next driver as ever.
TEST_F(ServidorEnRed, TramasYBytesDeCualquierContenidoNoLoTumban) {
  std::mt19937 azar(26);
  auto basura = [&](bool tramas) {
    std::vector<uint8_t> b;
    int partes = 1 + static_cast<int>(azar() % 40);
    for (int p = 0; p < partes; ++p) {
      if (tramas && azar() % 2) {
        uint8_t d[FLUJO_MAX_DATOS], t[FLUJO_MAX_TRAMA];
        uint8_t len = static_cast<uint8_t>(azar() % (FLUJO_MAX_DATOS + 1));
        for (int i = 0; i < len; ++i) d[i] = static_cast<uint8_t>(azar());
        // Types near the ones that exist, the board's own among them.
        uint8_t tipos[] = {0x02, 0x04, 0x10, 0x11, 0x20, 0x21,
                           0x30, 0x40, 0x44, 0x7E, 0x7F, static_cast<uint8_t>(azar())};
        int n = flujo_armar(t, tipos[azar() % sizeof tipos], d, len);
        b.insert(b.end(), t, t + n);
      } else {
        int n = static_cast<int>(azar() % 200);
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(azar() % 4 ? azar() : 0xA5));
      }
    }
    return b;
  };
  const uint32_t antes = tablero_ultimo_orden();
  // Before any token: 60 strangers at once, each from its own address.
  {
    std::vector<ClienteCrudo> xs(60);
    for (size_t i = 0; i < xs.size(); ++i) {
      ASSERT_TRUE(xs[i].conectar(srv.puerto, true, "127.0.2." + std::to_string(i + 2)));
      xs[i].enviar_bytes(basura(true));
    }
    for (ClienteCrudo& x : xs) {
      Trama t;
      do t = x.recibir(3000);
      while (t.tipo >= 0 && t.tipo != FLUJO_NEGADA);
      EXPECT_NE(t.tipo, FLUJO_ACEPTADO);
    }
  }
  EXPECT_EQ(tablero_ultimo_orden(), antes);  // not one access from a stranger
  // As the driver: whatever it sends, its turn ends with the outputs off.
  for (int ronda = 0; ronda < 20; ++ronda) {
    ClienteCrudo a;
    ASSERT_TRUE(a.conectar(srv.puerto));
    ASSERT_EQ(a.entrar(srv.fichas[ronda % 4]).tipo, FLUJO_ACEPTADO) << ronda;
    a.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_CONTROL, 7});
    a.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_DATOS, 0x3F});
    a.enviar_bytes(basura(true));
    a.recibir(50);
    a.cortar();
    EXPECT_TRUE(esperar_salidas(0)) << ronda;
  }
  ClienteCrudo c;
  conducir(c, srv.fichas[0]);
  salidas(c, 0x07);
  ASSERT_TRUE(responde(c, 9));
  EXPECT_EQ(tablero_salidas(), 0x07);
}

}  // namespace

namespace {

// An authenticated connection that never says HOLA is let go after 32 frames.
TEST_F(ServidorEnRed, SinHolaNoSeQuedaParaSiempre) {
  ClienteCrudo x;
  ASSERT_TRUE(x.conectar(srv.puerto));
  ASSERT_EQ(x.recibir().tipo, FLUJO_ANUNCIO);
  x.enviar(FLUJO_FICHA, std::vector<uint8_t>(srv.fichas[0].begin(), srv.fichas[0].end()));
  for (int i = 0; i < 40; ++i) x.enviar(FLUJO_PING, {static_cast<uint8_t>(i)});
  Trama t = x.esperar_tipo(FLUJO_ADIOS, 5000);
  ASSERT_EQ(t.tipo, FLUJO_ADIOS);
  EXPECT_EQ(t.datos[0], FLUJO_ADIOS_ERRORES);
}

// Each run's --tokens replaces the last run's student tokens; the teacher's stays.
TEST(ServidorEnRedFichas, UnaClaseNuevaSustituyeALaAnterior) {
  tablero_para_prueba();
  ServidorRed a;
  std::string carpeta = carpeta_temporal() + "/config";
  ASSERT_TRUE(arrancar_servidor(a, {"--tokens", "2", "--tokens-file", carpeta_temporal() + "/uno"},
                                0, carpeta));
  std::vector<std::string> viejas = a.fichas;
  std::string docente = a.ficha_docente;
  parar_servidor(a);
  ServidorRed b;
  ASSERT_TRUE(arrancar_servidor(b, {"--tokens", "2", "--tokens-file", carpeta_temporal() + "/dos"},
                                0, carpeta));
  EXPECT_EQ(b.ficha_docente, docente);
  ClienteCrudo x, y, z;
  ASSERT_TRUE(x.conectar(b.puerto, true, "127.0.3.2"));
  EXPECT_EQ(x.entrar(viejas[0]).tipo, FLUJO_NEGADA);
  ASSERT_TRUE(y.conectar(b.puerto));
  EXPECT_EQ(y.entrar(b.fichas[1]).tipo, FLUJO_ACEPTADO);
  y.cerrar();
  ASSERT_TRUE(z.conectar(b.puerto));
  Trama t = z.entrar(docente);  // ESPERA while y's turn is ending, then ACEPTADO
  if (t.tipo == FLUJO_ESPERA) t = z.esperar_tipo(FLUJO_ACEPTADO);
  EXPECT_EQ(t.tipo, FLUJO_ACEPTADO);
  parar_servidor(b);
}

}  // namespace

namespace {

// A driver that asked for the fail-safe and falls silent (a program stopped with Ctrl+Z,
// or hung) loses its turn: outputs off, the next one drives.
// Every silent driver loses its turn, fail-safe or not: with the fail-safe after three
// times its time (2 s at least), without it after 10 s.
TEST_F(ServidorEnRed, UnConductorCalladoPierdeSuTurno) {
  struct {
    uint8_t seguridad;  // HOLA's fail-safe time, 100 ms units
    int32_t desde_ms, hasta_ms;
  } casos[] = {{5, 2000, 5000}, {0, 10000, 14000}};
  for (const auto& k : casos) {
    ClienteCrudo a, b;
    ASSERT_TRUE(a.conectar(srv.puerto));
    ASSERT_EQ(a.recibir().tipo, FLUJO_ANUNCIO);
    a.enviar(FLUJO_FICHA, std::vector<uint8_t>(srv.fichas[0].begin(), srv.fichas[0].end()));
    a.enviar(FLUJO_HOLA, {1, 0, 0, k.seguridad});
    ASSERT_EQ(a.recibir().tipo, FLUJO_ACEPTADO);
    salidas(a, 0x05);
    ASSERT_TRUE(responde(a, 1));
    auto callado = std::chrono::steady_clock::now();
    ASSERT_TRUE(b.conectar(srv.puerto));
    ASSERT_EQ(b.entrar(srv.fichas[1]).tipo, FLUJO_ESPERA);
    Trama fin = a.esperar_tipo(FLUJO_FIN_TURNO, 16000);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - callado)
                  .count();
    ASSERT_EQ(fin.tipo, FLUJO_FIN_TURNO) << int(k.seguridad);
    EXPECT_EQ(fin.datos[0], FLUJO_FIN_SILENCIO);
    EXPECT_GE(ms, k.desde_ms - 100) << int(k.seguridad);
    EXPECT_LE(ms, k.hasta_ms) << int(k.seguridad);
    ASSERT_EQ(b.esperar_tipo(FLUJO_ACEPTADO, 10000).tipo, FLUJO_ACEPTADO);
    EXPECT_EQ(tablero_salidas(), 0);
    b.enviar(FLUJO_ADIOS, {FLUJO_ADIOS_FIN});
    b.cerrar();
    EXPECT_TRUE(esperar_salidas(0));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(200));  // b's turn over before the next case
  }
}

}  // namespace

namespace {

// Strangers on the drive port hold a place for 2 s at most and never a student's: with 64
// silent connections from 8 addresses renewed all along, 12 programs started at once from
// one PC (each with its token, through the io library) all drive in their turn.
TEST(ServidorEnRedPuerto, LosExtranosNoQuitanSuSitioALosAlumnos) {
  tablero_para_prueba();
  ServidorRed srv;
  ASSERT_TRUE(arrancar_servidor(srv, {"--tokens", "12", "--tokens-file",
                                      carpeta_temporal() + "/alumnos"}));
  ASSERT_EQ(srv.fichas.size(), 12u);
  std::atomic<bool> fin{false};
  std::atomic<int32_t> renovadas{0};
  std::thread extranos([&] {
    std::vector<ClienteCrudo> suyas(64);
    while (!fin) {
      for (size_t i = 0; i < suyas.size() && !fin; ++i) {
        if (suyas[i].fd >= 0 && suyas[i].recibir(5).tipo != -2) continue;  // still held
        suyas[i].cortar();
        if (suyas[i].conectar(srv.puerto, false, "127.0.5." + std::to_string(i / 8 + 2)))
          ++renovadas;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // Past the strangers' 2 s: the server has closed and they have renewed theirs.
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  std::string cliente = carpeta_temporal();
  std::vector<Proceso> programas;
  for (const std::string& f : srv.fichas)
    programas.push_back(lanzar_todo({CLIENTE},
                                    {"IO_BOARD=tls://127.0.0.1:" + std::to_string(srv.puerto),
                                     "XDG_CONFIG_HOME=" + cliente, "IO_BOARD_TOKEN=" + f,
                                     "IO_BOARD_TOKEN_FILE", "LANG", "LANGUAGE", "LC_ALL"}));
  for (Proceso& p : programas) {
    Resultado r = esperar(p);
    EXPECT_EQ(r.codigo, 0) << r.salida;
    EXPECT_EQ(r.salida.find("not there"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("M1 D: salidas 2, motor 1 D"), std::string::npos) << r.salida;
  }
  int64_t memoria = memoria_kb(srv.pid);
  fin = true;
  extranos.join();
  EXPECT_GT(renovadas.load(), 64) << "the strangers' connections were never closed";
  std::printf("server memory with 64 strangers and 12 students: %lld KB\n",
              static_cast<long long>(memoria));
  if (MEMORIA_MEDIBLE) EXPECT_LT(memoria, 64 * 1024);
  parar_servidor(srv);
}

// All 128 strangers' places taken by silent connections from 16 addresses: a student from
// another address is let in at once, in the place of the busiest address's oldest, and a
// stranger from an address already at its share is still closed at once.
TEST_F(ServidorEnRed, LlenoDeExtranosUnAlumnoEntraEnSeguida) {
  std::vector<ClienteCrudo> extranos(128);
  for (size_t i = 0; i < extranos.size(); ++i)
    ASSERT_TRUE(extranos[i].conectar(srv.puerto, false, "127.0.8." + std::to_string(i / 8 + 2)));
  // Each holds its place for 2 s: what follows takes well under that.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all accepted by now
  ClienteCrudo otro;
  ASSERT_TRUE(otro.conectar(srv.puerto, false, "127.0.8.2"));
  EXPECT_EQ(otro.recibir(300).tipo, -2);
  ClienteCrudo a;
  ASSERT_TRUE(a.conectar(srv.puerto, true, "127.0.9.1"));
  EXPECT_EQ(a.entrar(srv.fichas[0]).tipo, FLUJO_ACEPTADO);
  int32_t cortados = 0;
  for (ClienteCrudo& x : extranos) cortados += x.recibir(5).tipo == -2;
  EXPECT_EQ(cortados, 1);
}

// A connection that does not finish TLS and show its token within 2 s is closed: silent
// TCP, or TLS and then nothing.
TEST(ServidorEnRedPuerto, SinFichaEnDosSegundosSeCierra) {
  tablero_para_prueba();
  ServidorRed srv;
  ASSERT_TRUE(arrancar_servidor(srv));
  for (bool tls : {false, true}) {
    ClienteCrudo x;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(x.conectar(srv.puerto, tls));
    if (tls) ASSERT_EQ(x.recibir().tipo, FLUJO_ANUNCIO);
    Trama t{-1, {}};
    while (t.tipo == -1 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
      t = x.recibir(200);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_EQ(t.tipo, -2) << "tls " << tls;
    EXPECT_GE(ms, 1800) << "tls " << tls;
    EXPECT_LE(ms, 3500) << "tls " << tls;
  }
  parar_servidor(srv);
}

// Every refusal in the client's words: a full queue says how many wait, a token that
// already waits is told so, a wrong one is not authorised; the class code takes half the
// queue at most, and a student's own token still gets its place.
TEST(ServidorEnRedPuerto, CadaNegativaDiceLoQueEs) {
  tablero_para_prueba();
  ServidorRed srv;
  ASSERT_TRUE(arrancar_servidor(srv, {"--queue", "4", "--tokens", "5", "--tokens-file",
                                      carpeta_temporal() + "/alumnos"}));
  std::string cliente = carpeta_temporal();
  auto programa = [&](const std::string& ficha) {
    return correr_todo({CLIENTE}, {"IO_BOARD=tls://127.0.0.1:" + std::to_string(srv.puerto),
                                   "XDG_CONFIG_HOME=" + cliente, "IO_BOARD_TOKEN=" + ficha,
                                   "IO_BOARD_TOKEN_FILE", "LANG", "LANGUAGE", "LC_ALL"})
        .salida;
  };
  std::vector<ClienteCrudo> c(5);
  ASSERT_TRUE(c[0].conectar(srv.puerto));
  ASSERT_EQ(c[0].entrar(srv.fichas[0]).tipo, FLUJO_ACEPTADO);  // drives
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(c[i].conectar(srv.puerto));
    ASSERT_EQ(c[i].entrar(srv.codigo).tipo, FLUJO_ESPERA) << i;
  }
  // The class code has half the queue: a third is told the queue is full.
  ClienteCrudo mas;
  ASSERT_TRUE(mas.conectar(srv.puerto));
  Trama t = mas.entrar(srv.codigo);
  while (t.tipo == FLUJO_ESPERA) t = mas.recibir();
  ASSERT_EQ(t.tipo, FLUJO_ADIOS);
  EXPECT_EQ(t.datos, (std::vector<uint8_t>{FLUJO_ADIOS_LLENO, 2}));
  // A student's own token: its place; a second program with it: told so.
  ASSERT_TRUE(c[3].conectar(srv.puerto));
  ASSERT_EQ(c[3].entrar(srv.fichas[1]).tipo, FLUJO_ESPERA);
  EXPECT_NE(programa(srv.fichas[1])
                .find("io: the board at tls://127.0.0.1:" + std::to_string(srv.puerto) +
                      " is busy: this token already waits or drives there"),
            std::string::npos);
  EXPECT_NE(programa(srv.fichas[0]).find("is busy: this token already waits or drives there"),
            std::string::npos);
  ASSERT_TRUE(c[4].conectar(srv.puerto));
  ASSERT_EQ(c[4].entrar(srv.fichas[2]).tipo, FLUJO_ESPERA);  // 4 wait now
  std::string lleno = programa(srv.fichas[3]);
  EXPECT_NE(lleno.find("is full: 4 waiting; try again later"), std::string::npos) << lleno;
  EXPECT_NE(programa("not-a-token").find("refused the token: not authorised"), std::string::npos);
  parar_servidor(srv);
}

// SIGTERM of the server mid-turn: the driver is told the server is stopping, not that
// the teacher stopped everything.
TEST(ServidorEnRedPuerto, ElServidorQueParaLoDice) {
  tablero_para_prueba();
  ServidorRed srv;
  ASSERT_TRUE(arrancar_servidor(srv));
  ClienteCrudo a;
  ASSERT_TRUE(a.conectar(srv.puerto));
  ASSERT_EQ(a.entrar(srv.codigo).tipo, FLUJO_ACEPTADO);
  a.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_CONTROL, 7});
  a.enviar(FLUJO_ESCRIBIR, {FLUJO_REG_DATOS, 0x11});
  ASSERT_TRUE(esperar_salidas(0x11));
  kill(srv.pid, SIGTERM);
  Trama fin = a.esperar_tipo(FLUJO_FIN_TURNO, 5000);
  ASSERT_EQ(fin.tipo, FLUJO_FIN_TURNO);
  EXPECT_EQ(fin.datos[0], FLUJO_FIN_SERVIDOR);
  EXPECT_TRUE(esperar_salidas(0));
  parar_servidor(srv);
}

}  // namespace
