// SPDX-License-Identifier: MIT
// libio.so: exactly the thirteen entry points (and the simulated board's C interface)
// leave it, and each acts on the board's registers as its name says.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "apoyo_tablero.h"
#include "io.h"

namespace {

// Checks a built shared library twice over: its list of exported symbols is compared with the
// names expected, then it is loaded at run time and called through a table of function pointers.
// Each call is judged by the text of the port accesses it leaves in the board's trace, and by its
// return value where it has one. The test sets registers and forced states directly through the
// tablero functions, while the calls under test go through the loaded library, and both must meet
// on the same board. The order of the names below matters, because they fill the pointer table by
// position.
const char* const NOMBRES[13] = {
    "PortOut",        "PortWordOut",   "PortDWordOut",     "PortIn",     "PortWordIn",
    "PortDWordIn",    "SetPortBit",    "ClrPortBit",       "NotPortBit", "GetPortBit",
    "RightPortShift", "LeftPortShift", "IsDriverInstalled"};

// The simulated board's C interface (simulado/tablero_c.h), also exported.
const char* const NOMBRES_SIMULADO[] = {
    "simulado_version",        "simulado_tam_acceso",
    "simulado_abrir",          "simulado_ruta",
    "simulado_cerrar",         "simulado_reiniciar",
    "simulado_salidas",        "simulado_entradas",
    "simulado_poner_entradas", "simulado_poner_entrada",
    "simulado_forzar_entrada", "simulado_forzar_estado",
    "simulado_analogica",      "simulado_poner_analogica",
    "simulado_modelo",         "simulado_modelo_activo",
    "simulado_ejes",           "simulado_poner_ejes",
    "simulado_reloj_manual",   "simulado_avanzar_reloj",
    "simulado_traza",          "simulado_ultimo_orden",
    "simulado_limpiar_traza",  "simulado_rachas",
    "simulado_rachas_activas", "simulado_ahora",
    "simulado_esperar_cambio",
};

// The thirteen of the port-I/O library, our pair that holds the board for a sequence, and the
// simulated board's C interface.
TEST(Biblioteca, ExportaLosTreceNombresElParDeRetencionYLaInterfazC) {
  FILE* f = popen(("nm -D --defined-only '" + std::string(LIBIO) + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> vistos;
  char linea[512];
  while (fgets(linea, sizeof linea, f)) {
    char dir[64], tipo[8], nombre[400];
    // The widths leave room for the terminator in each buffer. A line without an address, type and
    // name is passed over.
    if (sscanf(linea, "%63s %7s %399s", dir, tipo, nombre) != 3) continue;
    vistos.push_back(std::string(tipo) + " " + nombre);
  }
  int r = pclose(f);
  // Only an empty list together with a failed command counts as a missing tool. An empty list from
  // a run that succeeded goes on and fails the comparison.
  if (vistos.empty() && r != 0) GTEST_SKIP() << "nm is not available";
  std::vector<std::string> esperados;
  // T marks a global symbol in the code section, so a name exported as data or as a weak symbol
  // would not match.
  for (const char* n : NOMBRES_SIMULADO) esperados.push_back(std::string("T ") + n);
  for (const char* n : NOMBRES) esperados.push_back(std::string("T ") + n);
  esperados.push_back("T RetenerTablero");
  esperados.push_back("T SoltarTablero");
  esperados.push_back("T PortLote");  // the batch, ours too
  // With both lists sorted, the equality below catches an extra export as well as a missing one,
  // whatever order nm prints.
  std::sort(vistos.begin(), vistos.end());
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(vistos, esperados);
}

// Loads the library once for the whole suite and gives every test a fresh board. The pointer table
// is shared by the tests and only filled during suite setup.
class Entradas : public testing::Test {
 protected:
  static void* lib;
  static TablaIO t;
  static void SetUpTestSuite() {
    lib = dlopen(LIBIO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // Treats the table as an array of 13 pointers, so its fields must be function pointers in the
    // same order as NOMBRES. A swapped pair would call the wrong function without any load error.
    void** ranura = reinterpret_cast<void**>(&t);
    for (int i = 0; i < 13; ++i) ranura[i] = dlsym(lib, NOMBRES[i]);
  }
  void SetUp() override {
    // Stops each test here if loading failed, before it can call through an empty table.
    ASSERT_NE(lib, nullptr);
    tablero_para_prueba();
  }
};
void* Entradas::lib = nullptr;
TablaIO Entradas::t = {};

// PortLote on the simulated board: the accesses in order, the reads out in order; a
// malformed batch is refused whole, before any access.
TEST_F(Entradas, LoteEnOrdenYEnteroORechazado) {
  auto lote = reinterpret_cast<TPortLote>(dlsym(lib, "PortLote"));
  ASSERT_NE(lote, nullptr);
  struct Caso {
    const char* que;
    // Pairs of operation and value. The high digit picks write (0), read (1) or pause (2), and the
    // low digit is the offset from 888: 0x02, 3 writes 3 to 890, and 0x11, 0 reads 889. The
    // refused cases begin with a valid write, so their empty trace shows that nothing ran before
    // the refusal.
    std::vector<uint8_t> ops;
    int32_t resultado;
    std::vector<uint8_t> leidos;
    const char* traza;
  } casos[] = {
      {"lectura digital",
       {0x02, 3, 0x11, 0, 0x02, 1, 0x11, 0},
       2,
       {0x70, 0x78},
       "W890:3 R889:112 W890:1 R889:120"},
      {"salida", {0x02, 7, 0x00, 0xA5}, 0, {}, "W890:7 W888:165"},
      {"pausa", {0x00, 1, 0x20, 2, 0x10, 0}, 1, {1}, "W888:1 R888:1"},
      {"vacio", {}, 0, {}, ""},
      {"registro 3", {0x00, 1, 0x03, 1}, -1, {}, ""},
      {"operacion 0x30", {0x00, 1, 0x30, 1}, -1, {}, ""},
      {"lectura del registro 4", {0x00, 1, 0x14, 0}, -1, {}, ""},
  };
  for (const Caso& c : casos) {
    tablero_forzar_estado(3, 0x70);
    tablero_forzar_estado(1, 0x78);
    // Taken after the states are forced, so the trace compared below starts with the batch's own
    // accesses.
    uint32_t antes = tablero_ultimo_orden();
    uint8_t leidos[8] = {};
    int32_t r = lote(c.ops.data(), static_cast<int32_t>(c.ops.size() / 2), leidos);
    EXPECT_EQ(r, c.resultado) << c.que;
    // A refused batch returns -1, which would make a backwards range here.
    if (r > 0) {
      EXPECT_EQ(std::vector<uint8_t>(leidos, leidos + r), c.leidos) << c.que;
    }
    EXPECT_EQ(traza_texto(antes), c.traza) << c.que;
  }
  uint8_t ops[2] = {0x10, 0};
  EXPECT_EQ(lote(ops, 1, nullptr), -1);  // reads with nowhere to put them
  EXPECT_EQ(lote(nullptr, 1, nullptr), -1);
  EXPECT_EQ(lote(ops, -1, nullptr), -1);
  // The array holds a single operation, so this count has to be refused before the operations are
  // walked.
  EXPECT_EQ(lote(ops, IO_LOTE_MAXIMO + 1, nullptr), -1);
}

// Runs each entry point from known registers. Shifts return the bit pushed out and bring the
// second argument in at the other end: 0x03 shifted right with 1 returns 1 and writes 0x81 (129).
TEST_F(Entradas, CadaUnaSobreLosRegistros) {
  struct Caso {
    const char* que;
    uint8_t datos, control;  // registers before
    std::function<int32_t()> llamada;
    const char* traza;
    int32_t resultado;  // -1: none to look at
  } casos[] = {
      {"PortOut", 0, 0,
       [] {
         // Only the low byte reaches the port: 0x1A5 is written as 0xA5, 165.
         t.PortOut(888, 0x1A5);
         return -1;
       },
       "W888:165", -1},
      {"PortWordOut", 0, 0,
       [] {
         // Low byte first, at the lower address: 7 to 888, then 3 to 889.
         t.PortWordOut(888, 0x0307);
         return -1;
       },
       "W888:7 W889:3", -1},
      {"PortDWordOut", 0, 0,
       [] {
         t.PortDWordOut(888, 0x04030201);
         return -1;
       },
       "W888:1 W889:2 W890:3 W891:4", -1},
      {"PortIn", 0x5A, 9, [] { return t.PortIn(888); }, "R888:90", 0x5A},
      {"PortWordIn", 0x5A, 9, [] { return t.PortWordIn(888); }, "R888:90 R889:120", 0x785A},
      {"PortDWordIn", 0x5A, 9, [] { return t.PortDWordIn(888); },
       "R888:90 R889:120 R890:9 R891:255", static_cast<int32_t>(0xFF09785Au)},
      {"SetPortBit", 0x01, 9,
       [] {
         t.SetPortBit(888, 3);
         return -1;
       },
       "R888:1 W888:9", -1},
      {"ClrPortBit", 0x09, 9,
       [] {
         t.ClrPortBit(888, 0);
         return -1;
       },
       "R888:9 W888:8", -1},
      {"NotPortBit", 0x01, 9,
       [] {
         t.NotPortBit(888, 7);
         return -1;
       },
       "R888:1 W888:129", -1},
      {"NotPortBit off", 0x81, 9,
       [] {
         t.NotPortBit(888, 7);
         return -1;
       },
       "R888:129 W888:1", -1},
      {"SetPortBit 8", 0x01, 9,
       [] {
         // Bits run from 0 to 7, so bit 8 causes no access at all, not even the read.
         t.SetPortBit(888, 8);
         return -1;
       },
       "", -1},
      {"GetPortBit on", 0x10, 9, [] { return t.GetPortBit(888, 4); }, "R888:16", 1},
      {"GetPortBit off", 0x10, 9, [] { return t.GetPortBit(888, 3); }, "R888:16", 0},
      {"RightPortShift", 0x03, 9, [] { return t.RightPortShift(888, 1); }, "R888:3 W888:129", 1},
      {"RightPortShift 0", 0x02, 9, [] { return t.RightPortShift(888, 0); }, "R888:2 W888:1", 0},
      {"LeftPortShift", 0x81, 9, [] { return t.LeftPortShift(888, 0); }, "R888:129 W888:2", 1},
      {"LeftPortShift 1", 0x40, 9, [] { return t.LeftPortShift(888, 3); }, "R888:64 W888:129", 0},
      {"IsDriverInstalled", 0, 0, [] { return t.IsDriverInstalled(); }, "", 1},
      // The next address past the top wraps, as on x86 (never a signed overflow).
      {"PortWordOut at the top", 0, 0,
       [] {
         // The trace shows the low 16 bits of the address: 0x7FFFFFFF is 65535, and the next one
         // wraps to 0. The double-word read further down yields -1, the same as the no-result
         // mark, so its lambda turns that into 1.
         t.PortWordOut(INT32_MAX, 0x0307);
         return -1;
       },
       "W65535:7 W0:3", -1},
      {"PortWordIn at the top", 0, 0, [] { return t.PortWordIn(INT32_MAX); }, "R65535:255 R0:255",
       0xFFFF},
      {"PortDWordOut at the top", 0, 0,
       [] {
         t.PortDWordOut(INT32_MAX - 1, 0x04030201);
         return -1;
       },
       "W65534:1 W65535:2 W0:3 W1:4", -1},
      {"PortDWordIn at the top", 0, 0, [] { return t.PortDWordIn(INT32_MAX - 1) == -1 ? 1 : 0; },
       "R65534:255 R65535:255 R0:255 R1:255", 1},
  };
  for (const Caso& c : casos) {
    tablero_escribir(890, c.control);
    tablero_escribir(888, c.datos);
    // Read after the two setup writes, which would otherwise appear in the compared trace.
    uint32_t antes = tablero_ultimo_orden();
    int32_t r = c.llamada();
    EXPECT_EQ(traza_texto(antes), c.traza) << c.que;
    if (c.resultado != -1) {
      EXPECT_EQ(r, c.resultado) << c.que;
    }
  }
}

TEST_F(Entradas, PortOutYPortInLlevanElProtocolo) {
  tablero_poner_entradas(0x01);
  t.PortOut(890, 7);
  t.PortOut(888, 0x22);
  t.PortOut(890, 3);
  // Inputs 1 to 4 come back inverted in bits 3 to 6: 0x70 shifted right by 3 is 0x0E, whose
  // inverted low four bits give 0x01, the input set above.
  EXPECT_EQ(t.PortIn(889), 0x70);
  // The outputs keep the byte written under control 7 after control has moved to 3.
  EXPECT_EQ(tablero_salidas(), 0x22);
}

}  // namespace
