// SPDX-License-Identifier: MIT
// The bridge end to end: banco_puente (the firmware on the simulated chip, its pins on a
// board file of its own) and real clients over its pseudo terminal with IO_BOARD naming
// it: every primitive gives the same board changes as on the simulated board directly,
// comprobar_placa gives the same, a dropped link never hangs a client, a terminal that is
// not the bridge is never written to, and the fail-safe stops a dead client's motors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "apoyo_tablero.h"
#include "tablero.h"

namespace {

using Reloj = std::chrono::steady_clock;

int64_t ms_desde(Reloj::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - t).count();
}

// The bench in a process of its own, on board file `tablero`, its terminal linked at `enlace`.
struct Banco {
  Proceso p{-1, -1};
  std::string tablero, enlace;
  bool iniciar() {
    std::string carpeta = carpeta_temporal();
    tablero = carpeta + "/puente.tablero";
    enlace = carpeta + "/ttyPUENTE";
    p = lanzar({BANCO, "--enlace", enlace}, {"IO_SIM_FILE=" + tablero});
    // Its first line that says "terminal": the chip runs.
    std::string visto;
    auto t0 = Reloj::now();
    while (ms_desde(t0) < 10000 && visto.find("terminal ") == std::string::npos) {
      pollfd f{p.salida, POLLIN, 0};
      if (poll(&f, 1, 200) <= 0) continue;
      char buf[256];
      ssize_t n = read(p.salida, buf, sizeof buf);
      if (n <= 0) break;
      visto.append(buf, static_cast<size_t>(n));
    }
    return visto.find("terminal ") != std::string::npos;
  }
  void senal(int s) {
    if (p.pid > 0) kill(p.pid, s);
  }
  void parar() {
    if (p.pid <= 0) return;
    kill(p.pid, SIGTERM);
    esperar(p);
    p.pid = -1;
  }
  ~Banco() { parar(); }
};

// A child's end within `ms`, else it is killed: {exit code or -1, ms it took}.
struct Fin {
  int codigo;
  int64_t ms;
  std::string salida;
};
Fin terminar_en(Proceso p, int64_t ms) {
  auto t0 = Reloj::now();
  std::string salida;
  int estado = 0;
  bool acabo = false;
  while (ms_desde(t0) < ms) {
    pollfd f{p.salida, POLLIN, 0};
    if (poll(&f, 1, 50) > 0) {
      char buf[512];
      ssize_t n = read(p.salida, buf, sizeof buf);
      if (n > 0) salida.append(buf, static_cast<size_t>(n));
    }
    if (waitpid(p.pid, &estado, WNOHANG) == p.pid) {
      acabo = true;
      break;
    }
  }
  int64_t tardo = ms_desde(t0);
  if (!acabo) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, &estado, 0);
  }
  char buf[512];
  ssize_t n;
  while ((n = read(p.salida, buf, sizeof buf)) > 0) salida.append(buf, static_cast<size_t>(n));
  close(p.salida);
  return {acabo && WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, tardo, salida};
}

// The same board for both runs: model off, inputs 1 and 7 active, the four channels set.
void preparar(const std::string& ruta) {
  ASSERT_TRUE(tablero_abrir(ruta.c_str()));
  tablero_modelo(false);
  tablero_poner_entradas(0x41);
  const uint8_t canales[4] = {10, 100, 200, 255};
  for (int c = 1; c <= 4; ++c) tablero_poner_analogica(c, canales[c - 1]);
}

// The board's changes after `desde`, as text (what changed, not who or when). Writes go
// out without waiting, so the bridge may still be carrying out a client's last ones when
// it ends: the log is read once it has been still for 300 ms.
std::string cambios(const std::string& ruta, uint32_t desde) {
  tablero_abrir(ruta.c_str());
  auto t0 = Reloj::now();
  for (uint32_t ultimo = tablero_ultimo_cambio(); ms_desde(t0) < 10000;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint32_t ahora = tablero_ultimo_cambio();
    if (ahora == ultimo) break;
    ultimo = ahora;
  }
  std::vector<CambioTablero> c(TABLERO_CAMBIOS_CAPACIDAD);
  uint32_t n = tablero_cambios(c.data(), static_cast<uint32_t>(c.size()), desde);
  std::string s;
  char linea[160];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(linea, sizeof linea, "out=%02X in=%02X d=%02X c=%02X s=%02X an=%u,%u,%u,%u\n",
                  c[i].salidas, c[i].entradas, c[i].datos, c[i].control, c[i].estado,
                  c[i].analogica[0], c[i].analogica[1], c[i].analogica[2], c[i].analogica[3]);
    s += linea;
  }
  return s;
}

class Extremo : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(banco.iniciar()); }
  Banco banco;
};

TEST_F(Extremo, CadaPrimitivaDaLosMismosCambiosQueEnLaPlacaSimulada) {
  std::string directo = ruta_tablero_prueba();
  preparar(banco.tablero);
  uint32_t desde_puente = tablero_ultimo_cambio();
  // Within a time: a client that lost the bridge would wait for its inputs for ever.
  Fin por_puente = terminar_en(lanzar({CLIENTE}, {"IO_BOARD=" + banco.enlace}), 30000);
  std::string cambios_puente = cambios(banco.tablero, desde_puente);

  preparar(directo);
  uint32_t desde_directo = tablero_ultimo_cambio();
  Fin sin_puente = terminar_en(lanzar({CLIENTE}, {"IO_BOARD", "IO_SIM_FILE=" + directo}), 30000);
  std::string cambios_directo = cambios(directo, desde_directo);

  EXPECT_EQ(por_puente.codigo, 0);
  EXPECT_EQ(sin_puente.codigo, 0);
  EXPECT_NE(sin_puente.salida.find("SAW 0 SAX 1 SAY 3 SAZ 4"), std::string::npos)
      << sin_puente.salida;
  EXPECT_EQ(por_puente.salida, sin_puente.salida);
  EXPECT_FALSE(cambios_directo.empty());
  EXPECT_EQ(cambios_puente, cambios_directo);
}

TEST_F(Extremo, ComprobarPlacaDaLoMismoPorElPuente) {
  std::string directo = ruta_tablero_prueba();
  const std::vector<std::string> orden = {COMPROBAR, "output", "1",         "outputs",
                                          "0x5A",    "inputs", "analog",    "1",
                                          "analog",  "3",      "installed", "off"};
  preparar(banco.tablero);
  Resultado por_puente = correr(orden, {"IO_BOARD=" + banco.enlace});
  preparar(directo);
  Resultado sin_puente = correr(orden, {"IO_BOARD", "IO_SIM_FILE=" + directo});
  EXPECT_EQ(por_puente.codigo, 0) << por_puente.salida;
  EXPECT_EQ(por_puente.salida, sin_puente.salida);
  EXPECT_NE(por_puente.salida.find("inputs: 0x41"), std::string::npos) << por_puente.salida;
}

// The link gone in the middle of a run (the simulator killed, or only its terminal
// closed): one message, no hang, the absent board from then on.
TEST_F(Extremo, UnEnlaceCortadoNoCuelgaAlCliente) {
  for (int senal : {SIGKILL, SIGUSR1}) {
    SCOPED_TRACE(senal == SIGKILL ? "simulator killed" : "terminal closed");
    if (banco.p.pid < 0) {
      ASSERT_TRUE(banco.iniciar());
    }
    Proceso c = lanzar_todo({COMPROBAR, "output", "1", "wait", "1500", "inputs", "output", "2",
                             "inputs"},
                            {"IO_BOARD=" + banco.enlace});
    // Cut once the client's session runs: its first verb has reached the board.
    ASSERT_TRUE(tablero_abrir(banco.tablero.c_str()));
    auto t0 = Reloj::now();
    while (tablero_salidas() != 1 && ms_desde(t0) < 8000)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (tablero_salidas() != 1)
      FAIL() << "the first verb never reached the board:\n" << terminar_en(c, 0).salida;
    banco.senal(senal);
    Fin f = terminar_en(c, 20000);
    EXPECT_NE(f.codigo, -1) << "the client hung: " << f.salida;
    EXPECT_LT(f.ms, 8000);
    size_t primera = f.salida.find("the board at " + banco.enlace);
    EXPECT_NE(primera, std::string::npos) << f.salida;
    EXPECT_EQ(f.salida.find("the board at ", primera + 1), std::string::npos)
        << "said more than once:\n"
        << f.salida;
    // comprobar_placa on an absent board: it says so, and reports no step as done.
    EXPECT_EQ(f.codigo, 1) << f.salida;
    EXPECT_NE(f.salida.find("the board is not there"), std::string::npos) << f.salida;
    banco.parar();
  }
}

// The fail-safe: a client killed with a motor running; the bridge switches it off within
// the client's fail-safe time (2 s), while a live client that waits keeps it running.
TEST_F(Extremo, LaSeguridadParaLosMotoresDeUnClienteMuerto) {
  Proceso c = lanzar_todo({COMPROBAR, "outputs", "3", "wait", "20000"},
                          {"IO_BOARD=" + banco.enlace});
  ASSERT_TRUE(tablero_abrir(banco.tablero.c_str()));
  auto t0 = Reloj::now();
  while (tablero_salidas() != 3 && ms_desde(t0) < 8000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (tablero_salidas() != 3) FAIL() << "the motors never started:\n" << terminar_en(c, 0).salida;
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // past the 2 s: the pings keep it
  EXPECT_EQ(tablero_salidas(), 3) << "a live client was cut off";
  kill(c.pid, SIGKILL);
  auto muerto = Reloj::now();
  terminar_en(c, 5000);
  while (tablero_salidas() != 0 && ms_desde(muerto) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(tablero_salidas(), 0);
  EXPECT_GE(ms_desde(muerto), 1000) << "switched off before the fail-safe time";
}

// The chip reset in mid-run (SIGHUP to the bench): the motor that ran is off at once,
// the client says so once, and the program's next output opens a new session.
TEST_F(Extremo, UnReinicioApagaLosMotoresYElProgramaSigue) {
  Proceso c = lanzar_todo({COMPROBAR, "outputs", "3", "wait", "3000", "outputs", "5", "wait",
                           "1500"},
                          {"IO_BOARD=" + banco.enlace});
  ASSERT_TRUE(tablero_abrir(banco.tablero.c_str()));
  auto t0 = Reloj::now();
  while (tablero_salidas() != 3 && ms_desde(t0) < 8000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (tablero_salidas() != 3) FAIL() << "the motors never started:\n" << terminar_en(c, 0).salida;
  banco.senal(SIGHUP);
  auto reinicio = Reloj::now();
  while (tablero_salidas() != 0 && ms_desde(reinicio) < 3000)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(tablero_salidas(), 0) << "the motors ran on after the reset";
  while (tablero_salidas() != 5 && ms_desde(reinicio) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(tablero_salidas(), 5) << "the program's next output did not reach the board";
  Fin f = terminar_en(c, 20000);
  const std::string dicho = "started: outputs off; the program's next access opens a new session";
  size_t primera = f.salida.find(dicho);
  EXPECT_NE(primera, std::string::npos) << f.salida;
  EXPECT_EQ(f.salida.find(dicho, primera + 1), std::string::npos) << "said more than once:\n"
                                                                  << f.salida;
  EXPECT_EQ(f.salida.find("not there"), std::string::npos) << f.salida;
}

// Terminals that are not the bridge: one silent, one that answers garbage. The client
// says so, behaves as an absent board, and writes nothing to them.
TEST(ExtremoAjeno, NadaSeEscribeAUnTerminalQueNoEsElPuente) {
  const std::vector<std::vector<uint8_t>> charlas = {
      {}, {'A', 'T', '\r', 'O', 'K', '\r', 0xA5, 0x01, 0x30}};
  for (const auto& bytes : charlas) {
    int maestro, esclavo;
    char nombre[128];
    ASSERT_EQ(openpty(&maestro, &esclavo, nombre, nullptr, nullptr), 0);
    termios t;
    tcgetattr(esclavo, &t);
    cfmakeraw(&t);
    tcsetattr(esclavo, TCSANOW, &t);
    close(esclavo);
    fcntl(maestro, F_SETFL, fcntl(maestro, F_GETFL) | O_NONBLOCK);
    Proceso c = lanzar_todo({COMPROBAR, "output", "1"}, {std::string("IO_BOARD=") + nombre});
    auto t0 = Reloj::now();
    std::string escrito;
    int hijo = -1;
    while (ms_desde(t0) < 10000) {
      if (!bytes.empty() && write(maestro, bytes.data(), bytes.size()) < 0) {
      }
      char buf[256];
      ssize_t n = read(maestro, buf, sizeof buf);
      if (n > 0) escrito.append(buf, static_cast<size_t>(n));
      int e;
      if (waitpid(c.pid, &e, WNOHANG) == c.pid) {
        hijo = WIFEXITED(e) ? WEXITSTATUS(e) : -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string salida;
    char buf[512];
    ssize_t n;
    while ((n = read(c.salida, buf, sizeof buf)) > 0) salida.append(buf, static_cast<size_t>(n));
    close(c.salida);
    close(maestro);
    EXPECT_EQ(hijo, 1) << salida;
    EXPECT_NE(salida.find("the board is not there"), std::string::npos) << salida;
    EXPECT_EQ(escrito, "") << "something was written to a terminal that is not the bridge";
  }
}

}  // namespace
