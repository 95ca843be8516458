// SPDX-License-Identifier: MIT
// Other processes on the same board doing what processes do: dying with the board held,
// being stopped with it, starting together on a board that is not there yet, or having
// their file cut short or a full file system under them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "apoyo_tablero.h"
#include "estado_tablero.h"

namespace {

typedef std::chrono::steady_clock Reloj;

int64_t ms_desde(Reloj::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - t0).count();
}

// Reads the child's first line ("held", "running").
std::string primera_linea(const Proceso& p) {
  std::string s;
  char c;
  while (read(p.salida, &c, 1) == 1 && c != '\n') s += c;
  return s;
}

void matar(Proceso& p, int senal = SIGKILL) {
  kill(p.pid, senal);
  esperar(p);
}

class Procesos : public testing::Test {
 protected:
  void SetUp() override { tablero_para_prueba(); }
};

// A holder killed with the board held hands it over at once: the access that waits for
// it goes on, on a whole board.
TEST_F(Procesos, UnDuenoMatadoSeReleva) {
  Proceso p = lanzar({AYUDANTE, "retener"});
  ASSERT_EQ(primera_linea(p), "held");
  std::thread asesino([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(p.pid, SIGKILL);
  });
  auto t0 = Reloj::now();
  tablero_escribir(888, 0x44);  // waits for the holder until it dies
  int64_t ms = ms_desde(t0);
  asesino.join();
  esperar(p);
  EXPECT_EQ(traza_texto(tablero_ultimo_orden() - 2), "W890:7 W888:68");
  EXPECT_EQ(tablero_salidas(), 0x44);  // under the control 7 the dead holder wrote
  std::printf("went on %lld ms after the kill was sent at 300 ms\n",
              static_cast<long long>(ms - 300));
}

// After a kill: the newest record of the trace is the newest access (the first access
// after the kill mends), and the last bytes written to 888 and 890 among the last 64
// records (-1: none).
void ultimas_escrituras(int* w888, int* w890) {
  uint32_t ultimo = tablero_ultimo_orden();
  std::vector<AccesoPuerto> t = traza_desde(ultimo > 64 ? ultimo - 64 : 0);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back().orden, ultimo);
  for (const AccesoPuerto& a : t) {
    if (a.escritura && a.puerto == 888) *w888 = a.valor;
    if (a.escritura && a.puerto == 890) *w890 = a.valor;
  }
}

// The change log's times, oldest first, never go back.
void cambios_en_orden(int vez) {
  std::vector<CambioTablero> c(TABLERO_CAMBIOS_CAPACIDAD);
  c.resize(tablero_cambios(c.data(), TABLERO_CAMBIOS_CAPACIDAD, 0));
  for (size_t i = 1; i < c.size(); ++i)
    if (c[i].ns < c[i - 1].ns) {
      auto cual = [](const CambioTablero& x) {
        return std::to_string(x.numero) + " at " + std::to_string(x.ns) + " (pid " +
               std::to_string(x.pid) + " " + x.proceso + ", outputs " + std::to_string(x.salidas) +
               ", inputs " + std::to_string(x.entradas) + ")";
      };
      ADD_FAILURE() << "try " << vez << ": change " << cual(c[i]) << " after change "
                    << cual(c[i - 1]);
      return;
    }
}

// Killed anywhere in its accesses: the newest slot of the trace is the newest access,
// and the registers are what the newest traced writes put there. With the crane model
// on every other time (its steps logged at their own times), the change log's time
// never goes back, over the takeover or the log's restart.
TEST_F(Procesos, MatadoAlAzarDejaElTableroEntero) {
  std::mt19937 azar(12345);
  for (int vez = 0; vez < 40; ++vez) {
    tablero_limpiar_traza();
    tablero_modelo(vez % 2 == 0);
    uint32_t antes = tablero_ultimo_orden();
    Proceso p = lanzar({AYUDANTE, "sin_fin"});
    ASSERT_EQ(primera_linea(p), "running");
    // "running" comes before its first access: on a loaded machine the helper may not have
    // made one yet when the random sleep ends, and there would be nothing to mend.
    for (int i = 0; i < 5000 && tablero_ultimo_orden() == antes; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + azar() % 30000));
    matar(p);
    int w888 = -1, w890 = -1;
    ASSERT_NO_FATAL_FAILURE(ultimas_escrituras(&w888, &w890)) << "try " << vez;
    ASSERT_GE(w888, 0) << "try " << vez;
    EXPECT_EQ(tablero_registro(888), w888) << "try " << vez;
    EXPECT_EQ(tablero_registro(890), w890) << "try " << vez;
    EXPECT_EQ(tablero_salidas(), w888) << "try " << vez;  // control is 7 throughout
    cambios_en_orden(vez);
  }
  tablero_modelo(false);
}

// The same for a poller whose repetitions are counted, not recorded: killed halfway
// through one, the writes it made in it are in the trace after the repair, and the
// runs and change log are whole (the board as it is is the newest change). Both for a
// poller that holds the board for each poll and one whose accesses each take it alone
// (killed between two of them, nobody inherits the lock to mend anything).
TEST_F(Procesos, MatadoEnUnaRachaDejaElTableroEntero) {
  std::mt19937 azar(54321);
  for (int vez = 0; vez < 40; ++vez) {
    const bool suelto = vez % 2 == 1;
    SCOPED_TRACE(suelto ? "each access on its own" : "each poll held");
    Proceso p = suelto ? lanzar({AYUDANTE, "sondear_sin_fin", "suelto"})
                       : lanzar({AYUDANTE, "sondear_sin_fin"});
    ASSERT_EQ(primera_linea(p), "running");
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + azar() % 30000));
    matar(p);
    int w888 = -1, w890 = -1;
    ASSERT_NO_FATAL_FAILURE(ultimas_escrituras(&w888, &w890)) << "try " << vez;
    ASSERT_GE(w890, 0) << "try " << vez;
    EXPECT_EQ(tablero_registro(890), w890) << "try " << vez;
    if (w888 >= 0) {
      EXPECT_EQ(tablero_registro(888), w888) << "try " << vez;
    }
    CambioTablero c{};
    ASSERT_EQ(tablero_cambios(&c, 1, tablero_ultimo_cambio() - 1), 1u) << "try " << vez;
    EXPECT_EQ(c.control, tablero_registro(890)) << "try " << vez;
    EXPECT_EQ(c.datos, tablero_registro(888)) << "try " << vez;
  }
  tablero_rachas(false);
}

// A holder stopped (Ctrl+Z) with the board held: the others go on, each access that
// cannot have the board doing nothing, and the board is whole again once it is gone.
TEST_F(Procesos, UnDuenoDetenidoNoCuelgaANadie) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x11);
  Proceso p = lanzar({AYUDANTE, "retener"});
  ASSERT_EQ(primera_linea(p), "held");
  kill(p.pid, SIGSTOP);
  auto t0 = Reloj::now();
  Proceso a = lanzar({AYUDANTE, "accesos", "200"}, {}, true);
  Proceso b = lanzar({AYUDANTE, "accesos", "200"}, {}, true);
  Resultado ra = esperar(a), rb = esperar(b);
  int64_t ms = ms_desde(t0);
  EXPECT_EQ(ra.codigo, 0) << ra.salida;
  EXPECT_EQ(rb.codigo, 0) << rb.salida;
  std::string pid = "pid " + std::to_string(p.pid) + " (ayudante_table";
  EXPECT_NE(ra.salida.find(pid), std::string::npos) << ra.salida;
  EXPECT_NE(ra.salida.find("stopped"), std::string::npos) << ra.salida;
  EXPECT_EQ(ra.salida.find("stopped", ra.salida.find("stopped") + 1), std::string::npos)
      << "said more than once";
  std::printf("two processes of 200 accesses each ended %lld ms after the holder stopped\n",
              static_cast<long long>(ms));
  kill(p.pid, SIGCONT);
  matar(p);
  tablero_escribir(888, 0x22);
  EXPECT_EQ(tablero_salidas(), 0x22);
}

// While a stopped process holds the board, every tool's verb that needs the board says
// so and exits 1, printing no value it did not read and no write it did not make; then
// `tablero reset` sets the lock up anew and gives a working board.
TEST_F(Procesos, ConUnDuenoDetenidoCadaHerramientaLoDiceYSale1) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x11);
  tablero_poner_entradas(0x05);
  Proceso p = lanzar({AYUDANTE, "retener"});
  ASSERT_EQ(primera_linea(p), "held");
  kill(p.pid, SIGSTOP);
  std::vector<std::vector<std::string>> verbos = {
      {"get", "outputs"},
      {"get", "inputs"},
      {"get", "input", "1"},
      {"get", "analog", "2"},
      {"get", "model"},
      {"get", "axes"},
      {"get", "order"},
      {"get", "runs"},
      {"get", "status", "3"},
      {"set", "input", "1", "1"},
      {"set", "inputs", "5"},
      {"set", "analog", "2", "9"},
      {"set", "model", "off"},
      {"set", "status", "3", "off"},
      {"set", "axes", "0", "0", "0"},
      {"set", "runs", "off"},
      {"force", "input", "1", "1"},
      {"write", "888", "1"},
      {"read", "889"},
      {"show"},
      {"trace"},
      {"clear"},
      {"watch", "--time", "300"},
  };
  std::vector<std::vector<std::string>> ordenes;
  for (const std::vector<std::string>& v : verbos) {
    std::vector<std::string> a = {HERRAMIENTA};
    a.insert(a.end(), v.begin(), v.end());
    ordenes.push_back(a);
  }
#ifdef COMPROBAR
  for (const std::vector<std::string>& v :
       std::vector<std::vector<std::string>>{{},
                                             {"installed"},
                                             {"outputs", "0x0F"},
                                             {"output", "2"},
                                             {"off"},
                                             {"inputs"},
                                             {"analog", "1"}}) {
    std::vector<std::string> a = {COMPROBAR};
    a.insert(a.end(), v.begin(), v.end());
    ordenes.push_back(a);
  }
#endif
  for (const std::vector<std::string>& a : ordenes) {
    std::string que;
    for (const std::string& x : a) que += (que.empty() ? "" : " ") + x.substr(x.rfind('/') + 1);
    Resultado r = correr(a, {"IO_BOARD"});
    EXPECT_EQ(r.senal, 0) << que;
    EXPECT_EQ(r.codigo, 1) << que << "\n" << r.salida;
    EXPECT_EQ(r.salida, "") << que;
  }
  Resultado dicho = correr_todo({HERRAMIENTA, "set", "inputs", "5"});
  EXPECT_NE(dicho.salida.find("which is stopped"), std::string::npos) << dicho.salida;
  EXPECT_NE(dicho.salida.find("tablero: set: the board could not be used"), std::string::npos)
      << dicho.salida;
  Resultado reset = correr({HERRAMIENTA, "reset"});
  EXPECT_EQ(reset.codigo, 0);
  Resultado despues = correr({HERRAMIENTA, "get", "outputs"});
  EXPECT_EQ(despues.codigo, 0);
  EXPECT_EQ(despues.salida, "0\n");
  kill(p.pid, SIGCONT);
  matar(p);
}

// Eight processes start at once on a board file that is not there yet: one makes it,
// and nobody wipes what another has already written.
TEST_F(Procesos, OchoALaVezCreanUnTableroSinPerderNada) {
  std::string carpeta = carpeta_temporal();
  for (int vez = 0; vez < 20; ++vez) {
    std::string ruta = carpeta + "/t" + std::to_string(vez);
    struct timespec ahora;
    clock_gettime(CLOCK_REALTIME, &ahora);
    long long arranque = (static_cast<long long>(ahora.tv_sec) * 1000 + ahora.tv_nsec / 1000000 +
                          150) *
                         1000000LL;
    std::vector<Proceso> ps;
    for (int k = 1; k <= 8; ++k)
      ps.push_back(lanzar({AYUDANTE, "crear", std::to_string(arranque), std::to_string(k)},
                          {"IO_SIM_FILE=" + ruta}));
    for (Proceso& p : ps) EXPECT_EQ(esperar(p).codigo, 0) << "try " << vez;
    ASSERT_TRUE(tablero_abrir(ruta.c_str()));
    tablero_modelo(false);
    EXPECT_EQ(tablero_entradas(), 0xFF) << "try " << vez;
  }
  tablero_abrir(ruta_tablero_prueba());
  // Only the boards are left, no temporary file.
  EXPECT_EQ(system(("test $(ls '" + carpeta + "' | wc -l) -eq 20").c_str()), 0);
}

// The file cut short under a running program: it says so and goes on without a board,
// never killed by SIGBUS; the file is not made again under the user.
// Cut at other moments each time, to and past the lock's page.
TEST_F(Procesos, ElArchivoCortadoBajoUnProgramaNoLoTumba) {
  for (int vez = 0; vez < 10; ++vez) {
    off_t largo = vez % 2 ? 8192 : 0;
    std::string ruta = carpeta_temporal() + "/cortado";
    Proceso p = lanzar({AYUDANTE, "durante", "400"}, {"IO_SIM_FILE=" + ruta}, true);
    ASSERT_EQ(primera_linea(p), "running");
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + 27 * vez));
    ASSERT_EQ(truncate(ruta.c_str(), largo), 0);
    Resultado r = esperar(p);
    EXPECT_EQ(r.senal, 0) << largo;
    EXPECT_EQ(r.codigo, 0) << largo << r.salida;
    EXPECT_NE(r.salida.find("cut short"), std::string::npos) << r.salida;
    struct stat st;
    ASSERT_EQ(stat(ruta.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, largo);
  }
}

// The file cut short while four clients contend for the board, so that some are asleep
// on its lock (where the C library would end the process on the futex's error) and one
// watches it: none is killed, each says once that the board is gone and ends as it
// would; the watcher ends with exit 1, saying it. Repeated, cut at other moments.
TEST_F(Procesos, ElArchivoCortadoBajoCuatroClientesNoTumbaANinguno) {
  for (int vez = 0; vez < 8; ++vez) {
    off_t largo = vez % 2 ? 8192 : 0;
    std::string ruta = carpeta_temporal() + "/cortado";
    std::vector<Proceso> ps;
    for (int k = 0; k < 4; ++k) {
      ps.push_back(lanzar({AYUDANTE, "durante", "20000", "retenido"}, {"IO_SIM_FILE=" + ruta},
                          true));
      ASSERT_EQ(primera_linea(ps.back()), "running");
    }
    Proceso mira = lanzar({HERRAMIENTA, "--file", ruta, "watch", "--time", "20000"}, {}, true);
    ASSERT_EQ(primera_linea(mira).rfind("0.000000\t-\t-", 0), 0u) << "try " << vez;  // attached
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 31 * vez));
    ASSERT_EQ(truncate(ruta.c_str(), largo), 0);
    for (Proceso& p : ps) {
      Resultado r = esperar(p);
      EXPECT_EQ(r.senal, 0) << "try " << vez << "\n" << r.salida;
      EXPECT_EQ(r.codigo, 0) << "try " << vez << "\n" << r.salida;
      size_t dicho = r.salida.find("cut short");
      EXPECT_NE(dicho, std::string::npos) << r.salida;
      EXPECT_EQ(r.salida.find("cut short", dicho + 1), std::string::npos) << "said more than once\n"
                                                                          << r.salida;
      EXPECT_EQ(r.salida.find("lock was broken"), std::string::npos) << r.salida;
    }
    Resultado r = esperar(mira);
    EXPECT_EQ(r.senal, 0) << "try " << vez << "\n" << r.salida;
    EXPECT_EQ(r.codigo, 1) << "try " << vez << "\n" << r.salida;
    EXPECT_NE(r.salida.find("could not be used"), std::string::npos) << r.salida;
    struct stat st;
    ASSERT_EQ(stat(ruta.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, largo);
  }
}

// The file replaced under a running program (a user's file moved over it): the program
// goes on with the board it had, and the user's file is not written to.
TEST_F(Procesos, ElArchivoReemplazadoBajoUnProgramaNoSeToca) {
  std::string carpeta = carpeta_temporal();
  std::string ruta = carpeta + "/tablero", notas = carpeta + "/notas";
  Proceso p = lanzar({AYUDANTE, "durante", "800"}, {"IO_SIM_FILE=" + ruta}, true);
  ASSERT_EQ(primera_linea(p), "running");
  {
    std::ofstream f(notas, std::ios::binary);
    f << std::string(sizeof(EstadoTablero), 'n');
  }
  ASSERT_EQ(rename(notas.c_str(), ruta.c_str()), 0);
  Resultado r = esperar(p);
  EXPECT_EQ(r.senal, 0);
  EXPECT_EQ(r.codigo, 0) << r.salida;
  EXPECT_TRUE(contenido(ruta) == std::string(sizeof(EstadoTablero), 'n'));
}

// A file system with no room for a board: one clear error when attaching, no fault,
// nothing left behind, and the same at the next start.
TEST(SistemaDeArchivos, LlenoEsUnErrorAlAdjuntarNuncaUnaFalta) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs (CI runs as root)";
  std::string carpeta = carpeta_temporal();
  if (mount("tmpfs", carpeta.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  std::string ruta = carpeta + "/tablero";
  for (int vez = 0; vez < 2; ++vez) {
    Resultado r = correr({HERRAMIENTA, "--file", ruta, "get", "outputs"}, {}, true);
    EXPECT_EQ(r.senal, 0) << r.salida;
    EXPECT_EQ(r.codigo, 1) << r.salida;
    EXPECT_NE(r.salida.find(ruta), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("no room"), std::string::npos) << r.salida;
    EXPECT_EQ(system(("test -z \"$(ls -A '" + carpeta + "')\"").c_str()), 0)
        << "something was left";
  }
  umount(carpeta.c_str());
}

// Eight racers on a file system with room for one board: the first to make it wins and
// the others use it, even those that found no room for their own; none says "no room".
TEST(SistemaDeArchivos, LosQueNoCabenUsanElTableroDeOtro) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs (CI runs as root)";
  std::string carpeta = carpeta_temporal();
  std::string opciones = "size=" + std::to_string(sizeof(EstadoTablero) + 256 * 1024) +
                         ",mode=0700";
  if (mount("tmpfs", carpeta.c_str(), "tmpfs", 0, opciones.c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  std::string ruta = carpeta + "/tablero";
  for (int vez = 0; vez < 10; ++vez) {
    unlink(ruta.c_str());
    struct timespec ahora;
    clock_gettime(CLOCK_REALTIME, &ahora);
    long long arranque = (static_cast<long long>(ahora.tv_sec) * 1000 + ahora.tv_nsec / 1000000 +
                          150) *
                         1000000LL;
    std::vector<Proceso> ps;
    for (int k = 1; k <= 8; ++k)
      ps.push_back(lanzar({AYUDANTE, "crear", std::to_string(arranque), std::to_string(k)},
                          {"IO_SIM_FILE=" + ruta}, true));
    for (Proceso& p : ps) {
      Resultado r = esperar(p);
      EXPECT_EQ(r.codigo, 0) << "try " << vez << "\n" << r.salida;
      EXPECT_EQ(r.salida.find("no room"), std::string::npos) << "try " << vez << "\n" << r.salida;
    }
    ASSERT_TRUE(tablero_abrir(ruta.c_str())) << "try " << vez;
    tablero_modelo(false);
    EXPECT_EQ(tablero_entradas(), 0xFF) << "try " << vez;
    tablero_cerrar();
    EXPECT_EQ(system(("test \"$(ls -A '" + carpeta + "')\" = tablero").c_str()), 0)
        << "something was left";
  }
  tablero_abrir(ruta_tablero_prueba());
  umount(carpeta.c_str());
}

}  // namespace
