// The board tool, run as its own process on this test's board.
#include <gtest/gtest.h>
#include <unistd.h>

#include "apoyo_tablero.h"

namespace {

class Herramienta : public testing::Test {
 protected:
  void SetUp() override { tablero_para_prueba(); }
  // Runs the tool with these arguments and waits for it. The vector is taken by value, so putting
  // the program's path in front changes only this copy.
  static Resultado t(std::vector<std::string> args) {
    args.insert(args.begin(), HERRAMIENTA);
    return correr(args);
  }
};

// The cases cover unknown commands, missing or extra words and values just out of range, such as
// input 9, analog channel 5 or value 256. Each must be refused with exit code 2.
TEST_F(Herramienta, MalUsoSale2SinTocarElTablero) {
  const std::vector<std::vector<std::string>> malos = {
      {"bogus"}, {"set"}, {"get"}, {"set", "input", "9", "1"}, {"set", "input", "1", "2"},
      {"set", "analog", "5", "1"}, {"set", "analog", "1", "256"}, {"get", "input", "0"},
      {"set", "model", "maybe"}, {"set", "status", "16", "0"}, {"set", "axes", "2", "0", "0"},
      {"force", "input", "1", "7"}, {"watch", "x"}, {"trace", "-1"}, {"show", "x"}, {"--file"},
      {"write", "888"}, {"help", "x"}, {"clear", "now"},
  };
  uint32_t antes = tablero_ultimo_orden();
  for (const auto& m : malos) {
    std::string que;
    for (const std::string& s : m) que += s + " ";
    EXPECT_EQ(t(m).codigo, 2) << que;
  }
  // An unchanged order number shows that no refused command reached a register; the inputs are
  // checked apart, as setting them is not a port access.
  EXPECT_EQ(tablero_ultimo_orden(), antes);
  EXPECT_EQ(tablero_entradas(), 0);
  Resultado ayuda = t({"help"});
  EXPECT_EQ(ayuda.codigo, 0);
  EXPECT_NE(ayuda.salida.find("usage: tablero"), std::string::npos);
}

TEST_F(Herramienta, MuestraElByteQueEscribioUnPrograma) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x5A);
  Resultado r = t({});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_NE(r.salida.find(std::string("board file: ") + ruta_tablero_prueba() + "\n"), std::string::npos) << r.salida;
  EXPECT_NE(r.salida.find("outputs:  0x5A  lines 1-8 01011010"), std::string::npos) << r.salida;
  // The same byte in decimal: 0x5A is 90.
  EXPECT_EQ(t({"get", "outputs"}).salida, "90\n");
}

// Values go in as decimal, hexadecimal or binary, and numbers come back in decimal.
TEST_F(Herramienta, PoneYLee) {
  struct Caso {
    std::vector<std::string> poner, leer;
    std::string visto;
  } casos[] = {
      {{"set", "input", "3", "1"}, {"get", "input", "3"}, "1\n"},
      {{"set", "inputs", "0b10000001"}, {"get", "inputs"}, "129\n"},
      {{"set", "analog", "2", "0x7F"}, {"get", "analog", "2"}, "127\n"},
      {{"set", "status", "3", "0x70"}, {"get", "status", "3"}, "112\n"},
      {{"set", "status", "3", "off"}, {"get", "status", "3"}, "off\n"},
      {{"set", "model", "on"}, {"get", "model"}, "on\n"},
      {{"set", "model", "off"}, {"get", "model"}, "off\n"},
      {{"force", "input", "5", "1"}, {"get", "input", "5"}, "1\n"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(t(c.poner).codigo, 0) << c.poner[1];
    EXPECT_EQ(t(c.leer).salida, c.visto) << c.poner[1];
  }
  // The cases build on one another: setting all inputs to 0x81 replaced the 0x04 left by input 3,
  // and forcing input 5 then added 0x10, which gives 0x91.
  EXPECT_EQ(tablero_entradas(), 0x81 | 0x10);
  EXPECT_EQ(tablero_analogica(2), 0x7F);
}

TEST_F(Herramienta, TrazaYLimpiar) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0xFF);
  // The number of the second write, so the two lines of the trace must carry n - 1 and n, oldest
  // first.
  uint32_t n = tablero_ultimo_orden();
  Resultado r = t({"trace"});
  EXPECT_EQ(r.salida, std::to_string(n - 1) + " W 890 0x07\n" + std::to_string(n) + " W 888 0xFF\n");
  // A count keeps only the newest accesses.
  EXPECT_EQ(t({"trace", "1"}).salida, std::to_string(n) + " W 888 0xFF\n");
  EXPECT_EQ(t({"clear"}).codigo, 0);
  EXPECT_EQ(traza_texto(), "");
  EXPECT_EQ(t({"trace"}).salida, "");
}

TEST_F(Herramienta, VigilaHastaElCambio) {
  Resultado r = t({"watch", "--time", "50"});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, "outputs 00000000 inputs 00000000 analog 0 0 0 0 model off\n");

  Proceso p = lanzar({HERRAMIENTA, "watch", "1", "--time", "10000"});
  // Lets the tool print its first line before the input changes; otherwise it would show the new
  // state from the start.
  usleep(200 * 1000);
  tablero_poner_entrada(2, true);
  r = esperar(p);
  EXPECT_EQ(r.codigo, 0);
  // One line for the state at the start and one for the change. Input 1 is the leftmost digit, so
  // input 2 appears as 01000000.
  EXPECT_EQ(r.salida,
            "outputs 00000000 inputs 00000000 analog 0 0 0 0 model off\n"
            "outputs 00000000 inputs 01000000 analog 0 0 0 0 model off\n");
}

TEST_F(Herramienta, ReiniciaYUsaOtroArchivo) {
  // Leaves 3 in the latch, so the 0 after the reset can only come from the tool.
  tablero_escribir(890, 7);
  tablero_escribir(888, 3);
  EXPECT_EQ(t({"reset"}).codigo, 0);
  EXPECT_EQ(tablero_salidas(), 0);
  std::string otro = carpeta_temporal() + "/otro";
  // The option goes before the command and takes the place of the board file this test uses.
  Resultado r = t({"--file", otro, "get", "file"});
  EXPECT_EQ(r.salida, otro + "\n");
}

}  // namespace
