// SPDX-License-Identifier: MIT
// The library's life in a client process: names, load, first binding, unload, two
// processes on one board, two threads of one client.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "cliente.h"

namespace {

// Drives the primitives library through loading, binding and unloading, and judges it by three
// things: the port accesses after a mark, whether libio.so is mapped, and the library's shadow
// (VS_INT) against the byte the board holds (tablero_salidas). The first three tests load the
// library by hand, because they check the loading itself or need a copy elsewhere. The others
// inherit PruebaCliente, which gives each a reset board and a library that has not yet bound io.
// Marks are taken after the preparing calls, so that only what follows is compared.
typedef std::vector<std::string> Traza;

TEST(Biblioteca, NombresExactosSinDistinguirMayusculasNoSeEncuentran) {
  void* h = dlopen(RUTA_PRIMITIVAS, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  // dlsym matches case exactly, so "m1" must fail although "M1" is exported.
  const char* ausentes[] = {"m1",
                            "sa_int",
                            "SEGUNDOS",
                            "Segundos",
                            "ve_int",
                            "Entrada",
                            "esperaon",
                            "LoadIODLL",
                            "UnloadIODLL",
                            "SALIDA_DIGITAL",
                            "ACTIVA_SALIDA",
                            "DESACTIVA_SALIDA",
                            "estado_salida",
                            "estado_motor",
                            "leer_entrada_analogica_num",
                            "tension_de_entrada_analogica",
                            "ESTADO_SALIDAS",
                            "hio",
                            "io_tabla",
                            "voltios_de"};
  for (const char* n : ausentes) EXPECT_EQ(dlsym(h, n), nullptr) << n;
  Cliente c;
  std::string error;
  // This loads the library a second time while `h` is still open, so both cliente_descargar and
  // dlclose are needed to let it go.
  EXPECT_TRUE(cliente_cargar(c, error)) << error;  // the 29, by their exact names
  cliente_descargar(c);
  dlclose(h);
}

// Loading and unloading alone: no port access, io never loaded, the library really gone.
TEST(Biblioteca, CargarYDescargarSinLlamarNoTocaNada) {
  std::string ruta = std::string(DIR_TABLEROS) + "/Biblioteca.carga." + std::to_string(getpid());
  setenv("IO_SIM_FILE", ruta.c_str(), 1);
  ASSERT_TRUE(tablero_abrir(ruta.c_str()));
  tablero_modelo(false);
  tablero_reiniciar();
  // The mark comes after the reset, so nothing done while preparing the board counts as an access
  // by the library.
  uint32_t desde = tablero_ultimo_orden();
  for (int vez = 0; vez < 3; ++vez) {
    Cliente c;
    std::string error;
    ASSERT_TRUE(cliente_cargar(c, error)) << error;
    EXPECT_TRUE(mapeada("/libprimitivas_talda.so"));
    EXPECT_FALSE(mapeada("/libio.so"));
    cliente_descargar(c);
    // Checked in every round: were a reference left behind, the next round would reuse the mapped
    // library instead of loading it afresh.
    EXPECT_FALSE(mapeada("/libprimitivas_talda.so"));
    EXPECT_FALSE(mapeada("/libio.so"));
  }
  EXPECT_EQ(accesos_desde(desde), Traza{});
  tablero_cerrar();
  unlink(ruta.c_str());
}

// Without io beside it (nor on the loader's path) the library still loads; the primitives
// run without touching any board: reads give 0 (no input active, 0 V), writes only change
// the shadow.
TEST(Biblioteca, SinIoCargaYNoFalla) {
  std::string dir = std::string(DIR_TABLEROS) + "/sin_io." + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // The copy sits alone in a new directory, so a search beside the library finds no io there.
  std::string copia = dir + "/libprimitivas_talda.so.1";
  // Should io turn up after all, it finds a board of this test's own.
  std::string tablero = dir + "/tablero";
  setenv("IO_SIM_FILE", tablero.c_str(), 1);
  {
    // The inner block closes both streams before the dlopen; otherwise the end of the copy could
    // still be in the stream's buffer.
    std::ifstream de(RUTA_PRIMITIVAS, std::ios::binary);
    std::ofstream a(copia, std::ios::binary);
    a << de.rdbuf();
  }
  void* h = dlopen(copia.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto buscar = [h](const char* n) { return dlsym(h, n); };
  auto CONECTA = reinterpret_cast<decltype(&::CONECTA)>(buscar("CONECTA"));
  auto VS_INT = reinterpret_cast<decltype(&::VS_INT)>(buscar("VS_INT"));
  auto VE_INT = reinterpret_cast<decltype(&::VE_INT)>(buscar("VE_INT"));
  auto SD = reinterpret_cast<decltype(&::SD)>(buscar("SD"));
  auto SAW = reinterpret_cast<decltype(&::SAW)>(buscar("SAW"));
  auto leeanalogica = reinterpret_cast<decltype(&::leeanalogica)>(buscar("leeanalogica"));
  auto EsperaOff = reinterpret_cast<decltype(&::EsperaOff)>(buscar("EsperaOff"));
  auto M1 = reinterpret_cast<decltype(&::M1)>(buscar("M1"));
  CONECTA(1);
  M1('D');
  // Looked at only after two calls, since io is bound by the first primitive called and not by the
  // load. Before them this check would prove nothing.
  EXPECT_FALSE(mapeada("/libio.so")) << "io was found elsewhere: this test needs it absent";
  // CONECTA(1) made the shadow 1; M1('D') then cleared bit 0 and set bit 1, which leaves 2 even
  // with no board.
  EXPECT_EQ(VS_INT(), 2);
  EXPECT_EQ(VE_INT(), 0);
  EXPECT_EQ(SD(1), 0);
  EXPECT_EQ(SD(0), 1);
  EXPECT_EQ(SAW(), 0);
  EXPECT_EQ(leeanalogica(1), 0);
  EsperaOff(1);  // no input active: returns
  dlclose(h);
  // rmdir removes only an empty directory, so the files in it go first.
  unlink(copia.c_str());
  unlink(tablero.c_str());
  rmdir(dir.c_str());
}

class Descarga : public PruebaCliente {};

// Unloading releases io once and writes nothing; the next load starts from a shadow of 0.
TEST_F(Descarga, NoEscribeYLaSiguienteCargaEmpiezaDeCero) {
  p.CONECTA(1);
  p.M2('D');
  EXPECT_TRUE(mapeada("/libio.so"));
  uint32_t desde = marca();
  cliente_descargar(p);
  EXPECT_FALSE(mapeada("/libio.so"));
  EXPECT_FALSE(mapeada("/libprimitivas_talda.so"));
  EXPECT_EQ(accesos_desde(desde), Traza{});
  // CONECTA(1) gives 1 and M2('D') adds 8. The board keeps this 9 after the unload because nothing
  // is written on the way out.
  EXPECT_EQ(tablero_salidas(), 9);
  // The library is already unloaded here, so the unload inside recargar does nothing and only the
  // load counts.
  recargar();
  // VS_INT answers from the new shadow, not from the board, so the two differ (0 against 9) until
  // something is written.
  EXPECT_EQ(p.VS_INT(), 0);
  EXPECT_EQ(tablero_salidas(), 9);
  EXPECT_EQ(accesos_desde(desde), Traza{});
}

// Every primitive binds first, also with an argument it turns down (a null array among
// them): io is mapped afterwards, yet the port is not touched and the shadow is kept.
struct CasoRechazo {
  // Serves as the test's name suffix and, through PrintTo, as its printed value.
  const char* nombre;
  std::function<void(Cliente&)> orden;
};
void PrintTo(const CasoRechazo& c, std::ostream* os) { *os << c.nombre; }

class Rechazos : public PruebaCliente, public ::testing::WithParamInterface<CasoRechazo> {};

TEST_P(Rechazos, VinculaPeroNoTocaTableroNiSombra) {
  const CasoRechazo& c = GetParam();
  ASSERT_FALSE(mapeada("/libio.so"));
  uint32_t desde = marca();
  c.orden(p);
  EXPECT_TRUE(mapeada("/libio.so")) << "the primitive did not bind";
  EXPECT_EQ(accesos_desde(desde), Traza{});
  EXPECT_EQ(p.VS_INT(), 0);

  // The second round starts from a shadow that is not 0. The first cannot tell a kept shadow from
  // one set to 0, nor a refused call from one that writes 0 to the outputs.
  p.SALIDA(0x5A);
  desde = marca();
  c.orden(p);
  EXPECT_EQ(accesos_desde(desde), Traza{});
  EXPECT_EQ(p.VS_INT(), 0x5A);
  EXPECT_EQ(tablero_salidas(), 0x5A);
}

// At namespace scope so that the lambdas below can use them without a capture. What the primitives
// store in them is not checked.
int32_t estados[8];
uint8_t codigos[4];

// Besides refused arguments, the list holds valid calls that answer from the shadow alone (VS_INT,
// M_INT, CONECTADO_INT, SALIDA_INT) and so must not touch the port either. Case names become test
// names, which take only letters, digits and underscores: hence "menos1" for -1.
INSTANTIATE_TEST_SUITE_P(
    Primitivas, Rechazos,
    ::testing::Values(
        CasoRechazo{"CONECTA0", [](Cliente& p) { p.CONECTA(0); }},
        CasoRechazo{"CONECTA9", [](Cliente& p) { p.CONECTA(9); }},
        CasoRechazo{"CONECTA_menos1", [](Cliente& p) { p.CONECTA(-1); }},
        CasoRechazo{"CONECTA_INT32_MIN", [](Cliente& p) { p.CONECTA(INT32_MIN); }},
        CasoRechazo{"DESCONECTA0", [](Cliente& p) { p.DESCONECTA(0); }},
        CasoRechazo{"DESCONECTA9", [](Cliente& p) { p.DESCONECTA(9); }},
        CasoRechazo{"APAGA_menos1", [](Cliente& p) { p.APAGA(-1); }},
        CasoRechazo{"SALIDA_menos1", [](Cliente& p) { p.SALIDA(-1); }},
        CasoRechazo{"SALIDA256", [](Cliente& p) { p.SALIDA(256); }},
        CasoRechazo{"EnviaOcteto256", [](Cliente& p) { p.EnviaOcteto(256); }},
        CasoRechazo{"EnviaOcteto_menos1", [](Cliente& p) { p.EnviaOcteto(-1); }},
        CasoRechazo{"M1_d", [](Cliente& p) { p.M1('d'); }},
        CasoRechazo{"M2_x", [](Cliente& p) { p.M2('x'); }},
        CasoRechazo{"M3_0", [](Cliente& p) { p.M3(0); }},
        CasoRechazo{"M4_p", [](Cliente& p) { p.M4('p'); }},
        CasoRechazo{"M_nulo", [](Cliente& p) { p.M(nullptr); }},
        CasoRechazo{"M_xxxx",
                    [](Cliente& p) {
                      // None of the four codes is accepted: 'd' and 'i' are refused because only
                      // the capitals count.
                      static const uint8_t c[4] = {'x', 'd', 0, 'i'};
                      p.M(c);
                    }},
        CasoRechazo{"M_INT_nulo", [](Cliente& p) { p.M_INT(nullptr); }},
        CasoRechazo{"CONECTADO_INT_nulo", [](Cliente& p) { p.CONECTADO_INT(nullptr); }},
        CasoRechazo{"SALIDA_INT_nulo", [](Cliente& p) { p.SALIDA_INT(nullptr); }},
        CasoRechazo{"SD_INT_nulo", [](Cliente& p) { p.SD_INT(nullptr); }},
        CasoRechazo{"SA_INT_nulo", [](Cliente& p) { p.SA_INT(nullptr); }},
        CasoRechazo{"VS_INT", [](Cliente& p) { p.VS_INT(); }},
        CasoRechazo{"M_INT", [](Cliente& p) { p.M_INT(codigos); }},
        CasoRechazo{"CONECTADO_INT", [](Cliente& p) { p.CONECTADO_INT(codigos); }},
        CasoRechazo{"SALIDA_INT", [](Cliente& p) { p.SALIDA_INT(estados); }},
        CasoRechazo{"EsperaOn0", [](Cliente& p) { p.EsperaOn(0); }},
        CasoRechazo{"EsperaOn9", [](Cliente& p) { p.EsperaOn(9); }},
        CasoRechazo{"EsperaOff0", [](Cliente& p) { p.EsperaOff(0); }},
        CasoRechazo{"EsperaOff9", [](Cliente& p) { p.EsperaOff(9); }},
        CasoRechazo{"leeanalogica0", [](Cliente& p) { EXPECT_EQ(p.leeanalogica(0), 0); }},
        CasoRechazo{"leeanalogica5", [](Cliente& p) { EXPECT_EQ(p.leeanalogica(5), 0); }},
        CasoRechazo{"leeanalogica_menos1", [](Cliente& p) { EXPECT_EQ(p.leeanalogica(-1), 0); }},
        CasoRechazo{"segundos05", [](Cliente& p) { p.segundos(0.5f); }},
        CasoRechazo{"segundos_menos3", [](Cliente& p) { p.segundos(-3.0f); }},
        CasoRechazo{"segundos_NaN",
                    [](Cliente& p) { p.segundos(std::numeric_limits<float>::quiet_NaN()); }}),
    [](const ::testing::TestParamInfo<CasoRechazo>& i) { return std::string(i.param.nombre); });

// Blocks until the other end writes a byte.
void esperar_senal(int fd) {
  char b;
  // Retries only when read fails, for example when a signal interrupts it.
  while (read(fd, &b, 1) < 0) {
  }
}

class DosProcesos : public PruebaCliente {};

// Each process has its own shadow; both drive the one board with their whole byte.
TEST_F(DosProcesos, CadaUnoEscribeSuPropiaSombra) {
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  // Forked before anything is called: the child's library is as freshly loaded as ours.
  pid_t b = fork();
  ASSERT_GE(b, 0);
  if (b == 0) {
    // Holds the child back until the parent has made its own write and taken its mark, so the
    // trace after the mark is the child's alone.
    esperar_senal(tubo[0]);
    p.CONECTA(2);
    // _exit leaves at once with the verdict as exit status. Returning would run the fixture's
    // TearDown in the child too and remove the board file under the parent.
    _exit(p.VS_INT() == 2 ? 0 : 1);
  }
  p.CONECTA(1);
  uint32_t desde = marca();
  ASSERT_EQ(write(tubo[1], "x", 1), 1);
  int estado = 0;
  ASSERT_EQ(waitpid(b, &estado, 0), b);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  close(tubo[0]);
  close(tubo[1]);
  // The child writes 2 and not 3: its shadow knows nothing of the parent's output 1. The parent's
  // shadow in turn stays 1 while the board holds 2.
  EXPECT_EQ(accesos_desde(desde), escritura_salida(2));
  EXPECT_EQ(tablero_salidas(), 2);
  EXPECT_EQ(p.VS_INT(), 1);
}

class DosHilos : public PruebaCliente {};

// Beyond what a client may expect: calls from two threads still give whole sequences.
TEST_F(DosHilos, LasSecuenciasNoSeMezclan) {
  const int VUELTAS = 100;
  uint32_t desde = marca();
  std::thread salidas([this] {
    for (int i = 0; i < VUELTAS; ++i) {
      p.M1(i % 2 ? 'D' : 'I');
      p.CONECTA(8);
    }
  });
  std::thread entradas([this] {
    for (int i = 0; i < VUELTAS; ++i) {
      p.VE_INT();
      if (i % 10 == 0) p.SAX();
    }
  });
  salidas.join();
  entradas.join();
  Traza t = accesos_desde(desde);
  // Each output round makes three writes of two accesses, two from M1 (off, then the new
  // direction) and one from CONECTA. Each VE_INT makes 4 accesses and each of the 10 SAX calls 10:
  // 600 + 400 + 100 = 1100.
  ASSERT_EQ(t.size(), size_t(VUELTAS * 3 * 2 + VUELTAS * 4 + VUELTAS / 10 * 10))
      << "ring too small";
  size_t i = 0;
  int motores = 0;
  // The first access tells which sequence starts, and the whole sequence must follow unbroken. An
  // access from the other thread in between makes the comparison fail.
  while (i < t.size()) {
    Traza seq;
    if (t[i] == "W890:7") {
      ASSERT_LT(i + 1, t.size());
      ASSERT_EQ(t[i + 1].compare(0, 5, "W888:"), 0) << "at " << i;
      // The byte depends on how far the other calls have come, so it is taken from the trace; only
      // the form of the pair is checked.
      seq = Traza(t.begin() + i, t.begin() + i + 2);
      ++motores;
    } else if (t[i] == "W890:3") {
      seq = lectura_digital();
    } else if (t[i] == "W890:5") {
      seq = lectura_analogica(2);
    } else {
      FAIL() << "access " << i << " starts no sequence: " << t[i];
    }
    ASSERT_LE(i + seq.size(), t.size());
    ASSERT_EQ(Traza(t.begin() + i, t.begin() + i + seq.size()), seq) << "at " << i;
    // Skips the whole sequence, so the second "W890:5" inside an analog reading is not taken for a
    // new start.
    i += seq.size();
  }
  // Counts every output write, CONECTA(8) included: 300 in all.
  EXPECT_EQ(motores, VUELTAS * 3);
  // With M1 whole, motor 1's two lines never both go on.
  for (const std::string& a : t) {
    // The analog mask 2 matches this prefix as well and passes, since 2 & 3 is 2. An output byte
    // of 130, output 8 with motor 1 on 'D', also gives 2.
    if (a.compare(0, 5, "W888:") == 0) {
      EXPECT_NE(std::stoi(a.substr(5)) & 3, 3) << a;
    }
  }
}

}  // namespace
