// SPDX-License-Identifier: MIT
// `tablero servir` as a program: the socket's path rules, bad clients beside a good one,
// two clients whose held sequences never interleave, the end by SIGTERM and by kill -9.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <atomic>
#include <chrono>
#include <thread>

#include "apoyo_tablero.h"
#include "cliente_prueba.h"

namespace {

using Bytes = std::vector<uint8_t>;
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Proceso servir_en(const std::string& sock, std::vector<std::string> mas = {}) {
  std::vector<std::string> a = {HERRAMIENTA, "--file",   ruta_tablero_prueba(),
                                "servir",    "--socket", sock};
  a.insert(a.end(), mas.begin(), mas.end());
  return lanzar_todo(a, {"IO_BOARD"});
}

// Counts newline characters, so text whose last line has no newline counts one less. The refusal
// cases use it to hold the server to a single complete line.
int contar_lineas(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// The state of a path, to show it was left exactly as it was.
struct Huella {
  bool hay = false;
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t modo = 0;
  uid_t uid = 0;
  std::string bytes;
  bool operator==(const Huella& o) const {
    return hay == o.hay && dev == o.dev && ino == o.ino && modo == o.modo && uid == o.uid &&
           bytes == o.bytes;
  }
};
// lstat describes a symbolic link itself and not its target, so swapping a link for the file it
// points to would show as another inode and mode.
Huella huella(const std::string& ruta) {
  Huella h;
  struct stat st;
  if (lstat(ruta.c_str(), &st) != 0) return h;
  h.hay = true;
  h.dev = st.st_dev;
  h.ino = st.st_ino;
  h.modo = st.st_mode;
  h.uid = st.st_uid;
  // Only regular files are opened for their content. A FIFO opened for reading with no writer
  // would block the test, and a socket cannot be opened this way at all.
  if (S_ISREG(st.st_mode)) h.bytes = contenido(ruta);
  if (S_ISLNK(st.st_mode)) {
    char b[4096];
    ssize_t n = readlink(ruta.c_str(), b, sizeof b);
    // readlink puts no terminating zero, so the length comes from its result; a failure (-1) is
    // stored as an empty target.
    h.bytes.assign(b, n > 0 ? n : 0);
  }
  return h;
}

int socket_en(const std::string& ruta, bool escuchar) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un d {};
  d.sun_family = AF_UNIX;
  snprintf(d.sun_path, sizeof d.sun_path, "%s", ruta.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&d), sizeof d), 0);
  if (escuchar) listen(fd, 4);
  return fd;
}

TEST(ServirArchivo, NadaQueNoSeaSuSocketSeQuitaNiSeReemplaza) {
  std::string dir = carpeta_temporal();
  struct Caso {
    const char* nombre;
    std::function<void(const std::string&)> poner;
    bool solo_root;
  } casos[] = {
      {"un archivo normal",
       [](const std::string& r) {
         FILE* f = fopen(r.c_str(), "w");
         fputs("mis datos\n", f);
         fclose(f);
       },
       false},
      {"un archivo vacío", [](const std::string& r) { fclose(fopen(r.c_str(), "w")); }, false},
      {"una FIFO", [](const std::string& r) { ASSERT_EQ(mkfifo(r.c_str(), 0600), 0); }, false},
      {"un enlace a un archivo",
       [dir](const std::string& r) {
         FILE* f = fopen((dir + "/destino").c_str(), "w");
         fputs("x", f);
         fclose(f);
         ASSERT_EQ(symlink((dir + "/destino").c_str(), r.c_str()), 0);
       },
       false},
      {"un enlace roto",
       [](const std::string& r) { ASSERT_EQ(symlink("/nonexistent/x.sock", r.c_str()), 0); },
       false},
      {"una carpeta", [](const std::string& r) { ASSERT_EQ(mkdir(r.c_str(), 0700), 0); }, false},
      {"el socket muerto de otro programa",
       [](const std::string& r) { close(socket_en(r, false)); }, false},
      {"el socket vivo de otro programa",
       [](const std::string& r) {
         socket_en(r, true); /* kept open */
       },
       false},
      {"el socket de otro usuario",
       [](const std::string& r) {
         close(socket_en(r, false));
         ASSERT_EQ(lchown(r.c_str(), 65534, 65534), 0);
       },
       true},
  };
  int i = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    if (c.solo_root && geteuid() != 0) continue;
    std::string ruta = dir + "/s" + std::to_string(i++) + ".sock";
    c.poner(ruta);
    Huella antes = huella(ruta);
    Resultado r = esperar(servir_en(ruta));
    EXPECT_EQ(r.codigo, 1) << r.salida;
    EXPECT_NE(r.salida.find("tablero: servir: "), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("left as it is"), std::string::npos) << r.salida;
    EXPECT_EQ(contar_lineas(r.salida), 1) << r.salida;
    EXPECT_TRUE(huella(ruta) == antes) << "the thing at the path changed";
    EXPECT_FALSE(existe(ruta + ".lock")) << "a lock file of ours left behind a refusal";
  }
  // A lock file that is not ours beside a free path: refused, kept.
  std::string ruta = dir + "/conextrano.sock";
  FILE* f = fopen((ruta + ".lock").c_str(), "w");
  fputs("not a lock of ours\n", f);
  fclose(f);
  Huella antes = huella(ruta + ".lock");
  Resultado r = esperar(servir_en(ruta));
  EXPECT_EQ(r.codigo, 1) << r.salida;
  EXPECT_TRUE(huella(ruta + ".lock") == antes);
  EXPECT_FALSE(existe(ruta));
  // A folder others may write to (not sticky): refused before anything is made there.
  std::string abierta = dir + "/abierta";
  ASSERT_EQ(mkdir(abierta.c_str(), 0777), 0);
  chmod(abierta.c_str(), 0777);
  r = esperar(servir_en(abierta + "/s.sock"));
  EXPECT_EQ(r.codigo, 1) << r.salida;
  EXPECT_FALSE(existe(abierta + "/s.sock.lock"));
}

// Runs one server process per test on a new socket path. Tests that end or replace the server
// themselves must keep `servidor` up to date, because TearDown stops whatever process it names.
class Servir : public testing::Test {
 protected:
  std::string sock;
  Proceso servidor{-1, -1};
  void SetUp() override {
    tablero_para_prueba();
    sock = carpeta_temporal() + "/tablero.sock";
    servidor = servir_en(sock);
    // The program was only launched, so a first connection shows that its socket is accepting
    // before the test body begins. This probe leaves without sending anything.
    ClientePrueba c;
    ASSERT_TRUE(cliente_conectar(&c, sock)) << "the server did not start";
    cliente_cerrar(&c);
  }
  Resultado parar() {
    kill(servidor.pid, SIGTERM);
    Resultado r = esperar(servidor);
    // Marks the process as collected, so that TearDown does not signal or wait for the same pid a
    // second time.
    servidor.pid = -1;
    return r;
  }
  void TearDown() override {
    if (servidor.pid > 0) parar();
  }
};

TEST_F(Servir, ElSocketEs0600YSigtermLoQuita) {
  struct stat st;
  ASSERT_EQ(lstat(sock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second server on the same path: one line, the first one untouched.
  Resultado otro = esperar(servir_en(sock));
  EXPECT_EQ(otro.codigo, 1);
  EXPECT_NE(otro.salida.find("already serves"), std::string::npos) << otro.salida;
  EXPECT_NE(otro.salida.find("(pid " + std::to_string(servidor.pid) + ")"), std::string::npos)
      << otro.salida;
  ClientePrueba c;
  ASSERT_TRUE(cliente_conectar(&c, sock));
  ASSERT_TRUE(cliente_abrir(&c));
  cliente_escribir(&c, 2, 7);
  cliente_escribir(&c, 0, 0x33);
  EXPECT_EQ(cliente_leer(&c, 0), 0x33);
  EXPECT_EQ(tablero_salidas(), 0x33);
  Resultado r = parar();
  EXPECT_EQ(r.codigo, 0) << r.salida;
  EXPECT_NE(r.salida.find("connected"), std::string::npos) << r.salida;
  EXPECT_NE(r.salida.find("left"), std::string::npos) << r.salida;
  EXPECT_FALSE(existe(sock));
  EXPECT_FALSE(existe(sock + ".lock"));
  cliente_cerrar(&c);
}

TEST_F(Servir, TrasKillMenos9ElSocketViejoSeRecupera) {
  // SIGKILL cannot be handled, so the server has no chance to clean up. Waiting for it before
  // starting the next one makes sure the old process is gone and the new server finds only its
  // leftovers.
  kill(servidor.pid, SIGKILL);
  esperar(servidor);
  servidor.pid = -1;
  ASSERT_TRUE(existe(sock)) << "kill -9 leaves the socket";
  servidor = servir_en(sock);
  ClientePrueba c;
  ASSERT_TRUE(cliente_conectar(&c, sock));
  ASSERT_TRUE(cliente_abrir(&c));
  cliente_escribir(&c, 2, 3);
  EXPECT_EQ(cliente_leer(&c, 1), 0x78) << "control 3: inputs 1..4, none active";
  cliente_cerrar(&c);
}

// Each bad client gets its answer, nothing is carried out for it, and a good client
// beside it is served throughout.
TEST_F(Servir, ClientesMalosJuntoAUnoBueno) {
  ClientePrueba bueno;
  ASSERT_TRUE(cliente_conectar(&bueno, sock));
  ASSERT_TRUE(cliente_abrir(&bueno));
  ClientePrueba callado;  // connected, says nothing, for the whole test
  ASSERT_TRUE(cliente_conectar(&callado, sock));
  std::mt19937 azar(7);
  Bytes basura(100000);
  for (uint8_t& b : basura) b = static_cast<uint8_t>(azar());
  Bytes escribe = trama_de(FLUJO_ESCRIBIR, {2, 0x0E});
  Bytes sin_un_byte = escribe;
  sin_un_byte.erase(sin_un_byte.begin() + 3);
  struct Caso {
    const char* nombre;
    bool hola;
    Bytes manda;
    bool cierra_ya;
    std::vector<uint8_t> espera;  // types the server sends (after ACEPTADO), in order
    bool el_servidor_cierra;
  } casos[] = {
      {"basura y luego nada", true, Bytes{1, 2, 3, 0x5A, 0x00}, false, {}, false},
      {"una trama cortada y se va",
       true,
       Bytes(escribe.begin(), escribe.begin() + 4),
       true,
       {},
       true},
      {"un byte perdido",
       true,
       sin_un_byte + trama_de(FLUJO_PING, {9}),
       false,
       {FLUJO_ERROR, FLUJO_PONG},
       false},
      {"HOLA de la versión 2",
       false,
       trama_de(FLUJO_HOLA, {2, 0, 0, 0}),
       false,
       {FLUJO_ANUNCIO, FLUJO_ERROR, FLUJO_ADIOS},
       true},
      {"mensaje de tablero antes de HOLA",
       false,
       escribe,
       false,
       {FLUJO_ANUNCIO, FLUJO_ERROR},
       false},
      {"se va en medio de una lectura", true, trama_de(FLUJO_LEER, {1, 1}), true, {}, true},
      {"inunda", true, basura, false, {}, true},
  };
  uint8_t valor = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    uint32_t marca = tablero_ultimo_orden();
    ClientePrueba m;
    ASSERT_TRUE(cliente_conectar(&m, sock));
    if (c.hola) {
      ASSERT_TRUE(cliente_abrir(&m));
    }
    cliente_mandar(&m, c.manda);
    if (c.cierra_ya) {
      cliente_cerrar(&m);
    } else {
      std::vector<uint8_t> tipos;
      for (size_t i = 0; i < c.espera.size(); ++i) {
        TramaPrueba t = cliente_recibir(&m, 5000);
        tipos.push_back(t.tipo);
      }
      EXPECT_EQ(tipos, c.espera);
      if (c.el_servidor_cierra) {
        std::vector<TramaPrueba> resto = cliente_hasta_el_fin(&m, 5000);
        if (std::string(c.nombre) == "inunda") {
          ASSERT_FALSE(resto.empty());
          EXPECT_EQ(resto.back().tipo, FLUJO_ADIOS);
          EXPECT_EQ(resto.back().datos, Bytes{FLUJO_ADIOS_ERRORES});
        }
        uint8_t b;
        EXPECT_EQ(read(m.fd, &b, 1), 0) << "the server closed its end";
      }
      cliente_cerrar(&m);
    }
    // A whole LEER sent before the close is still carried out (its answer goes nowhere,
    // without a SIGPIPE): wait for it, so that it comes before the good client's accesses.
    if (std::string(c.nombre) == "se va en medio de una lectura") {
      for (int i = 0; i < 500 && traza_texto(marca).find("R889") == std::string::npos; ++i)
        usleep(10000);
      EXPECT_EQ(traza_texto(marca), "R889:0");
      marca = tablero_ultimo_orden();
    }
    // The good client, throughout: its own accesses only.
    ++valor;
    cliente_escribir(&bueno, 0, valor);
    EXPECT_EQ(cliente_leer(&bueno, 0), valor);
    std::string esperado = "W888:" + std::to_string(valor) + " R888:" + std::to_string(valor);
    std::string traza = traza_texto(marca);
    // A lost-byte ESCRIBIR and the frames of garbage never reach the board.
    EXPECT_EQ(traza.substr(traza.size() - esperado.size()), esperado) << traza;
    EXPECT_EQ(traza.find("W890"), std::string::npos) << traza;
  }
  cliente_cerrar(&callado);
  cliente_cerrar(&bueno);
  Resultado r = parar();
  EXPECT_EQ(r.codigo, 0) << r.salida;
  EXPECT_NE(r.salida.find("too many bad frames"), std::string::npos) << r.salida;
  EXPECT_NE(r.salida.find("speaks another major version"), std::string::npos) << r.salida;
}

// Two clients, each making whole sequences (held, and as batches) with values of its own:
// every read gives the value its own sequence wrote, every write reaches the board, and
// in the trace each sequence's accesses come one after another.
TEST_F(Servir, DosClientesNuncaMezclanSusSecuencias) {
  constexpr int VUELTAS = 300;
  uint32_t marca = tablero_ultimo_orden();
  int malas[2] = {0, 0};
  auto cliente = [this, &malas](int quien) {
    ClientePrueba c;
    if (!cliente_conectar(&c, sock) || !cliente_abrir(&c)) {
      malas[quien] = -1;
      return;
    }
    for (int i = 0; i < VUELTAS; ++i) {
      uint8_t control = static_cast<uint8_t>((quien ? 0x80 : 0x40) | (i & 0x0F));
      uint8_t dato = static_cast<uint8_t>((quien ? 0x80 : 0x00) | (i & 0x7F));
      if (i % 2) {
        cliente_trama(&c, FLUJO_RETENER, {});
        cliente_escribir(&c, 2, control);
        cliente_escribir(&c, 0, dato);
        int32_t d = cliente_leer(&c, 0), k = cliente_leer(&c, 2);
        cliente_trama(&c, FLUJO_SOLTAR, {});
        malas[quien] += (d != dato) + (k != control);
      } else {
        std::vector<uint8_t> r = cliente_lote(&c, {0x02, control, 0x00, dato, 0x10, 0, 0x12, 0});
        malas[quien] += r.size() != 2 || r[0] != dato || r[1] != control;
      }
    }
    cliente_trama(&c, FLUJO_ADIOS, {0});
    cliente_cerrar(&c);
  };
  std::thread a(cliente, 0), b(cliente, 1);
  a.join();
  b.join();
  EXPECT_EQ(malas[0], 0);
  EXPECT_EQ(malas[1], 0);
  std::vector<AccesoPuerto> t = traza_desde(marca);
  ASSERT_EQ(t.size(), 2u * VUELTAS * 4) << "lost or extra accesses";
  int escrituras = 0;
  for (size_t i = 0; i + 3 < t.size(); i += 4) {
    SCOPED_TRACE("sequence at " + std::to_string(i));
    EXPECT_TRUE(t[i].escritura && t[i].puerto == 890);
    EXPECT_TRUE(t[i + 1].escritura && t[i + 1].puerto == 888);
    EXPECT_TRUE(!t[i + 2].escritura && t[i + 2].puerto == 888 && t[i + 2].valor == t[i + 1].valor);
    EXPECT_TRUE(!t[i + 3].escritura && t[i + 3].puerto == 890 && t[i + 3].valor == t[i].valor);
    EXPECT_EQ(t[i].valor & 0x80, t[i + 1].valor & 0x80)
        << "another client's write inside a sequence";
    escrituras += t[i].escritura + t[i + 1].escritura;
  }
  EXPECT_EQ(escrituras, 2 * VUELTAS * 2);
}

// Long holds: a program that holds the board 3 s makes another program's read wait (it
// is told to wait, and is served when the hold limit lets the hold go, at 2 s), not give
// up; a silent holder that asked for the fail-safe loses the hold at its fail-safe time.
TEST_F(Servir, UnaRetencionLargaHaceEsperarSinCortar) {
  struct Caso {
    const char* nombre;
    uint8_t seguridad;  // the holder's, 100 ms units
    int64_t minimo_ms, maximo_ms;
  } casos[] = {{"hold limit", 0, 1500, 4000}, {"holder's fail-safe", 5, 300, 1800}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ClientePrueba a;
    ASSERT_TRUE(cliente_conectar(&a, sock) && cliente_abrir(&a, c.seguridad));
    cliente_trama(&a, FLUJO_RETENER, {});
    cliente_escribir(&a, 2, 7);
    ASSERT_GE(cliente_leer(&a, 0), 0);  // the hold has begun
    auto t0 = std::chrono::steady_clock::now();
    Resultado b = correr_todo({COMPROBAR, "inputs"}, {"IO_BOARD=unix:" + sock});
    int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_EQ(b.codigo, 0) << b.salida;
    EXPECT_EQ(b.salida.find("stopped answering"), std::string::npos) << b.salida;
    EXPECT_GE(ms, c.minimo_ms) << "served inside another's hold";
    EXPECT_LE(ms, c.maximo_ms);
    cliente_trama(&a, FLUJO_ADIOS, {0});
    cliente_cerrar(&a);
  }
}

// The hold limit is the server's to set (--hold MS): a holder that keeps the board past it
// loses the hold, and the program waiting behind it is served then, told to wait until
// then however long that is, never cut off.
TEST(ServirRetencion, ElLimiteDeUnaRetencionLoDaElServidor) {
  tablero_para_prueba();
  struct Caso {
    const char* limite_ms;
    int64_t minimo_ms, maximo_ms;  // the waiting program's run
  } casos[] = {{"300", 200, 1500}, {"3500", 3300, 5500}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.limite_ms);
    std::string sock = carpeta_temporal() + "/retencion" + c.limite_ms + ".sock";
    Proceso servidor = servir_en(sock, {"--hold", c.limite_ms});
    ClientePrueba a;
    ASSERT_TRUE(cliente_conectar(&a, sock, 3000) && cliente_abrir(&a, 0));
    cliente_trama(&a, FLUJO_RETENER, {});
    cliente_escribir(&a, 2, 7);
    ASSERT_GE(cliente_leer(&a, 0), 0);  // the hold has begun
    auto t0 = std::chrono::steady_clock::now();
    Resultado b = correr_todo({COMPROBAR, "inputs"}, {"IO_BOARD=unix:" + sock});
    int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_EQ(b.codigo, 0) << b.salida;
    EXPECT_EQ(b.salida.find("stopped answering"), std::string::npos) << b.salida;
    EXPECT_GE(ms, c.minimo_ms) << "served inside another's hold";
    EXPECT_LE(ms, c.maximo_ms) << "the hold outlived its limit";
    cliente_trama(&a, FLUJO_ADIOS, {0});
    cliente_cerrar(&a);
    kill(servidor.pid, SIGTERM);
    esperar(servidor);
  }
}

// A full server answers at once: with every session and every place for a connection not
// yet greeted taken, the next program hears "busy" straight away (not silence); silent
// connections are let go after a second; and a class starting together (60 programs
// against 16 sessions) is answered, every one, by a session or by busy.
TEST(ServirLleno, OcupadoEnseguidaYNadieSinRespuesta) {
  tablero_para_prueba();
  std::string sock = carpeta_temporal() + "/lleno.sock";
  Proceso servidor = servir_en(sock, {"--clients", "16"});
  std::vector<ClientePrueba> sesiones(16), callados(16);
  for (ClientePrueba& c : sesiones) ASSERT_TRUE(cliente_conectar(&c, sock) && cliente_abrir(&c));
  for (ClientePrueba& c : callados) ASSERT_TRUE(cliente_conectar(&c, sock));
  auto t0 = std::chrono::steady_clock::now();
  Resultado b = correr_todo({COMPROBAR, "inputs"}, {"IO_BOARD=unix:" + sock});
  int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_NE(b.salida.find("is busy"), std::string::npos) << b.salida;
  EXPECT_LT(ms, 900) << "busy was not said at once";
  // The silent ones go after a second (ADIOS 4), and their places serve again.
  for (ClientePrueba& c : callados) {
    std::vector<TramaPrueba> v = cliente_hasta_el_fin(&c, 3000);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.back().tipo, FLUJO_ADIOS);
    EXPECT_EQ(v.back().datos, (std::vector<uint8_t>{FLUJO_ADIOS_SILENCIO}));
    cliente_cerrar(&c);
  }
  for (ClientePrueba& c : sesiones) {
    cliente_trama(&c, FLUJO_ADIOS, {0});
    cliente_cerrar(&c);
  }
  // 60 at once.
  std::atomic<int> aceptados{0}, ocupados{0}, otros{0};
  std::vector<std::thread> clase;
  std::vector<ClientePrueba> clientes(60);
  for (ClientePrueba& c : clientes)
    clase.emplace_back([&c, &sock, &aceptados, &ocupados, &otros] {
      if (!cliente_conectar(&c, sock, 3000)) {
        ++otros;
        return;
      }
      TramaPrueba a = cliente_recibir(&c, 3000);
      cliente_trama(&c, FLUJO_HOLA, {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR, 0, 0});
      TramaPrueba r = cliente_recibir(&c, 3000);
      if (a.tipo == FLUJO_ANUNCIO && r.tipo == FLUJO_ACEPTADO)
        ++aceptados;
      else if (a.tipo == FLUJO_ANUNCIO && r.tipo == FLUJO_ADIOS &&
               r.datos == std::vector<uint8_t>{FLUJO_ADIOS_OCUPADO})
        ++ocupados;
      else
        ++otros;
    });
  for (std::thread& h : clase) h.join();
  for (ClientePrueba& c : clientes) cliente_cerrar(&c);
  EXPECT_EQ(aceptados, 16);
  EXPECT_EQ(ocupados, 44);
  EXPECT_EQ(otros, 0) << "a program was left unanswered";
  kill(servidor.pid, SIGTERM);
  esperar(servidor);
}

// The places a full server keeps, at their boundary: whatever --clients says, beside the
// sessions there are exactly 16 places for connections that have not said HOLA; all 16 are
// announced and left to greet, and the one after them hears "busy" at once.
TEST(ServirLleno, DieciseisSinHolaYElSiguienteOcupado) {
  tablero_para_prueba();
  for (const char* clientes : {"1", "4"}) {
    SCOPED_TRACE(clientes);
    std::string sock = carpeta_temporal() + "/borde" + clientes + ".sock";
    Proceso servidor = servir_en(sock, {"--clients", clientes});
    ClientePrueba sesion;
    ASSERT_TRUE(cliente_conectar(&sesion, sock) && cliente_abrir(&sesion));
    std::vector<ClientePrueba> callados(16);
    for (ClientePrueba& c : callados) {
      ASSERT_TRUE(cliente_conectar(&c, sock));
      EXPECT_EQ(cliente_recibir(&c, 500).tipo, FLUJO_ANUNCIO);
    }
    EXPECT_EQ(cliente_recibir(&callados.back(), 300).tipo, 0) << "the 16th is not busy";
    ClientePrueba otro;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(cliente_conectar(&otro, sock));
    EXPECT_EQ(cliente_recibir(&otro, 500).tipo, FLUJO_ANUNCIO);
    TramaPrueba r = cliente_recibir(&otro, 500);
    EXPECT_EQ(r.tipo, FLUJO_ADIOS);
    EXPECT_EQ(r.datos, (std::vector<uint8_t>{FLUJO_ADIOS_OCUPADO}));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    for (ClientePrueba* c : {&otro, &sesion}) cliente_cerrar(c);
    for (ClientePrueba& c : callados) cliente_cerrar(&c);
    kill(servidor.pid, SIGTERM);
    esperar(servidor);
  }
}

}  // namespace
