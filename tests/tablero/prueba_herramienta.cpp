// SPDX-License-Identifier: MIT
// The board tool, run as its own process on this test's board.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "apoyo_tablero.h"

namespace {

// Runs the board tool as a child process while the test works on the same board through the
// library. Changes are made on one side and checked on the other: the test writes ports or inputs
// and reads the tool's text, or runs a verb and reads the board. SetUp prepares the board before
// each test, so what one test leaves does not count in the next. The tests that watch start the
// child, wait for its first line, and only then make changes.
class Herramienta : public testing::Test {
 protected:
  void SetUp() override { tablero_para_prueba(); }
  // Takes the arguments by value because the program path has to be put in front of them.
  static Resultado t(std::vector<std::string> args) {
    args.insert(args.begin(), HERRAMIENTA);
    return correr(args);
  }
};

TEST_F(Herramienta, MalUsoSale2SinTocarElTablero) {
  // Many cases sit just outside a limit: inputs 0 and 9 around 1..8, analog value 256 after 255.
  // Others are numbers in a refused form, such as "010" and "1x", options without their value, or
  // options that exclude each other, such as --vcd with --csv.
  const std::vector<std::vector<std::string>> malos = {
      {"bogus"},
      {"set"},
      {"get"},
      {"set", "input", "9", "1"},
      {"set", "input", "1", "2"},
      {"set", "analog", "5", "1"},
      {"set", "analog", "1", "256"},
      {"get", "input", "0"},
      {"set", "model", "maybe"},
      {"set", "status", "16", "0"},
      {"set", "axes", "2", "0", "0"},
      {"force", "input", "1", "7"},
      {"watch", "x"},
      {"trace", "-1"},
      {"show", "x"},
      {"--file"},
      {"write", "888"},
      {"help", "x"},
      {"clear", "now"},
      {"--file", ""},
      {"set", "input", "010", "1"},
      {"set", "analog", "1", "1x"},
      {"trace", "--vcd"},
      {"trace", "--vcd", ""},
      {"trace", "--vcd", "a", "--csv", "b"},
      {"watch", "--only", "lamps"},
      {"watch", "--banda", "-1"},
      {"watch", "--count", "0"},
      {"watch", "2", "--count", "3"},
      {"show", "get"},
      {"reset", "clear"},
      {"set", "runs", "maybe"},
  };
  // Compared again after all the bad calls: an equal order number means none of them added an
  // access to the trace.
  uint32_t antes = tablero_ultimo_orden();
  for (const auto& m : malos) {
    std::string que;
    for (const std::string& s : m) que += s + " ";
    EXPECT_EQ(t(m).codigo, 2) << que;
  }
  EXPECT_EQ(tablero_ultimo_orden(), antes);
  EXPECT_EQ(tablero_entradas(), 0);
  for (const std::vector<std::string>& a :
       std::vector<std::vector<std::string>>{{"help"}, {"--help"}, {"-h"}}) {
    Resultado ayuda = t(a);
    EXPECT_EQ(ayuda.codigo, 0);
    EXPECT_NE(ayuda.salida.find("usage: tablero [--file PATH] VERB [ARGS]"), std::string::npos);
  }
  EXPECT_NE(t({"help", "watch"}).salida.find("--banda"), std::string::npos);
  EXPECT_EQ(t({"-V"}).codigo, 0);
}

// A usage error names the argument and what it takes.
TEST_F(Herramienta, ElErrorDeUsoDiceQueEsperaba) {
  // The expected text is the range, choice or argument the message must contain. The two --hold
  // values are one below and one above the range 100..10000.
  struct Caso {
    std::vector<std::string> args;
    const char* dice;
  } casos[] = {
      {{"set", "input", "9", "1"}, "1..8"},
      {{"set", "analog", "2", "300"}, "0..255"},
      {{"watch", "--only", "lamps"}, "lamps"},
      {{"--file", ""}, "--file"},
      {{"get"}, "outputs|inputs"},
      {{"servir", "--hold", "99"}, "100..10000"},
      {{"servir", "--hold", "10001"}, "100..10000"},
  };
  for (const Caso& c : casos) {
    std::vector<std::string> a = c.args;
    a.insert(a.begin(), HERRAMIENTA);
    Resultado r = correr_todo(a);
    EXPECT_EQ(r.codigo, 2) << c.dice;
    EXPECT_NE(r.salida.find(c.dice), std::string::npos) << r.salida;
  }
}

// 0x5A is 01011010, so bits 1, 3, 4 and 6 are set and the lines, counted from 1, are 2, 4, 5 and
// 7. "get outputs" prints the same byte in decimal, 90.
TEST_F(Herramienta, MuestraElByteQueEscribioUnPrograma) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0x5A);
  Resultado r = t({});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_NE(r.salida.find(std::string("board file: ") + ruta_tablero_prueba() + "\n"),
            std::string::npos)
      << r.salida;
  EXPECT_NE(r.salida.find("outputs:  0x5A (lines 2,4,5,7)  8..1 01011010"), std::string::npos)
      << r.salida;
  EXPECT_EQ(t({"get", "outputs"}).salida, "90\n");
  // Control 7 is still in force from above, so the data write alone changes the outputs.
  tablero_escribir(888, 0x01);
  EXPECT_NE(t({"show"}).salida.find("outputs:  0x01 (lines 1)  8..1 00000001"), std::string::npos);
}

// The cases run in order on one board and the checks at the end depend on what they add up to.
// Numbers may be given in binary or hexadecimal but are printed in decimal: 0x7F comes back as
// 127.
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
  // Setting all inputs to 0b10000001 replaced the earlier input 3, and forcing input 5 then added
  // 0x10, so the total is 0x91.
  EXPECT_EQ(tablero_entradas(), 0x81 | 0x10);
  EXPECT_EQ(tablero_analogica(2), 0x7F);
}

// The text columns of `trace` (see traza_exportar.h): split one line into its fields.
std::vector<std::string> campos(const std::string& linea) {
  std::vector<std::string> c;
  size_t i = 0;
  for (size_t j; (j = linea.find('\t', i)) != std::string::npos; i = j + 1)
    c.push_back(linea.substr(i, j - i));
  c.push_back(linea.substr(i));
  return c;
}

// Counts only text that ends in a newline; an unfinished last line is dropped.
std::vector<std::string> lineas(const std::string& texto) {
  std::vector<std::string> l;
  size_t i = 0;
  for (size_t j; (j = texto.find('\n', i)) != std::string::npos; i = j + 1)
    l.push_back(texto.substr(i, j - i));
  return l;
}

const char* const CABECERA =
    "time\tclock_ns\tpid\tprocess\torder\taccess\tport\tvalue\trepeats\tlast\tmeaning";

TEST_F(Herramienta, TrazaYLimpiar) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 0xFF);
  // The order of the second write; the first one, made just before it, is n - 1.
  uint32_t n = tablero_ultimo_orden();
  std::vector<std::string> l = lineas(t({"trace"}).salida);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], CABECERA);
  std::vector<std::string> a = campos(l[1]), b = campos(l[2]);
  ASSERT_EQ(a.size(), 11u);
  ASSERT_EQ(b.size(), 11u);
  EXPECT_EQ(a[0], "0.000000");
  EXPECT_EQ(a[2], std::to_string(getpid()));
  EXPECT_EQ(a[4], std::to_string(n - 1));
  EXPECT_EQ(a[5] + " " + a[6] + " " + a[7] + " " + a[8] + " " + a[9], "W 890 0x07 0 -");
  EXPECT_EQ(a[10], "");
  EXPECT_EQ(b[4] + " " + b[5] + " " + b[6] + " " + b[7], std::to_string(n) + " W 888 0xFF");
  EXPECT_EQ(b[10], "output byte 0xFF (lines 1,2,3,4,5,6,7,8)");
  // The time column is in seconds with six decimals and clock_ns in nanoseconds, so the two may
  // differ by rounding, up to a microsecond.
  EXPECT_NEAR(static_cast<double>(std::stoll(b[1]) - std::stoll(a[1])) / 1e9, std::stod(b[0]),
              1e-6);
  // With a single access asked for, time starts again at zero on the line shown.
  l = lineas(t({"trace", "1"}).salida);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(campos(l[1])[0], "0.000000");
  EXPECT_EQ(campos(l[1])[10],
            "output byte 0xFF (lines 1,2,3,4,5,6,7,8)");  // begun before the line shown
  EXPECT_EQ(t({"clear"}).codigo, 0);
  EXPECT_EQ(traza_texto(), "");
  EXPECT_EQ(t({"trace"}).salida, std::string(CABECERA) + "\n");
}

TEST_F(Herramienta, UnaTrazaQueDioLaVueltaLoDice) {
  // Writes 37 more accesses than the trace holds, so exactly the 37 oldest are lost.
  for (uint32_t i = 0; i < TABLERO_TRAZA_CAPACIDAD + 37; ++i)
    tablero_escribir(900, static_cast<uint8_t>(i));
  std::vector<std::string> l = lineas(t({"trace", "2"}).salida);
  // The note, the header and the two accesses asked for.
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "# 37 older accesses were overwritten");
  EXPECT_EQ(l[1], CABECERA);
  // Asking again gives the same number of lines: reading the trace does not use it up.
  EXPECT_EQ(lineas(t({"trace", "2"}).salida).size(), 4u);
  tablero_limpiar_traza();
  EXPECT_EQ(lineas(t({"trace"}).salida).size(), 1u);  // cleared is not overwritten
}

// A board file of another version is not read (nor reset) by trace or watch.
TEST_F(Herramienta, UnArchivoDeOtraVersionSeDiceYNoSeToca) {
  std::string viejo = carpeta_temporal() + "/viejo";
  FILE* f = fopen(viejo.c_str(), "wb");
  ASSERT_TRUE(f);
  // The 1024 words of four bytes make a file of 4096 bytes; the words not listed are zero.
  uint32_t cabecera[1024] = {0x42544F49, 1, 4096, 0};  // a whole board of version 1
  fwrite(cabecera, sizeof cabecera, 1, f);
  fclose(f);
  for (const char* verbo : {"trace", "watch"}) {
    Resultado r = correr_todo({HERRAMIENTA, "--file", viejo, verbo});
    EXPECT_EQ(r.codigo, 1);
    // The parenthesis is left open so that the test fixes the version number but not the words
    // after it.
    EXPECT_NE(r.salida.find("older version (1"), std::string::npos) << r.salida;
    struct stat st;
    ASSERT_EQ(stat(viejo.c_str(), &st), 0);
    // An unchanged size shows that the file was not grown or cut to the current layout.
    EXPECT_EQ(st.st_size, static_cast<off_t>(sizeof cabecera));
  }
}

// A file that is not a board is never attached by the tool, whatever the verb.
TEST_F(Herramienta, UnArchivoQueNoEsUnTableroNoSeToca) {
  std::string ajeno = carpeta_temporal() + "/notas.txt";
  const std::string texto = "root:x:0:0:root:/root:/bin/bash\n";
  FILE* f = fopen(ajeno.c_str(), "w");
  ASSERT_TRUE(f);
  fputs(texto.c_str(), f);
  fclose(f);
  // Verbs that only read and verbs that would write are both tried. The text is compared after
  // each one, so a failure names the verb that changed it.
  for (const std::vector<std::string>& v : std::vector<std::vector<std::string>>{
           {"show"}, {"reset"}, {"set", "input", "7", "1"}, {"trace"}, {"watch"}}) {
    std::vector<std::string> a = {HERRAMIENTA, "--file", ajeno};
    a.insert(a.end(), v.begin(), v.end());
    Resultado r = correr_todo(a);
    EXPECT_EQ(r.codigo, 1) << v[0];
    EXPECT_NE(r.salida.find("not a board file"), std::string::npos) << r.salida;
    std::ifstream leido(ajeno);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    std::string contenido((std::istreambuf_iterator<char>(leido)),
                          std::istreambuf_iterator<char>());
    EXPECT_EQ(contenido, texto) << v[0];
  }
}

// Reads a child's output up to the end of its first line.
std::string primera_linea(const Proceso& p) {
  std::string s;
  char c;
  // One byte at a time, so that nothing after the newline is taken and esperar() still finds the
  // later lines.
  while (read(p.salida, &c, 1) == 1) {
    s += c;
    if (c == '\n') break;
  }
  return s;
}

TEST_F(Herramienta, VigilaHastaElCambio) {
  // The starting state, which no process caused, so pid and process are "-".
  const std::string quieto =
      "0.000000\t-\t-\toutputs 0x00 (none)\tinputs 0x00 (none)\tanalog 1 0\tanalog 2 0\tanalog 3 "
      "0\tanalog 4 0\tmodel off\n";
  Resultado r = t({"watch", "--time", "50"});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, quieto);

  // Ends after one change, or after ten seconds if none comes, so a failure cannot hang the test.
  Proceso p = lanzar({HERRAMIENTA, "watch", "1", "--time", "10000"});
  // The line must be read before the input is changed; otherwise the change could become part of
  // the starting state and never be reported.
  EXPECT_EQ(primera_linea(p), quieto);
  tablero_poner_entrada(2, true);
  r = esperar(p);
  EXPECT_EQ(r.codigo, 0);
  std::vector<std::string> c = campos(lineas(r.salida).at(0));
  // Time, pid, process and the one thing that changed; the unchanged parts are not repeated.
  ASSERT_EQ(c.size(), 4u) << r.salida;
  EXPECT_GT(std::stod(c[0]), 0.0);
  // Less than the ten-second limit, so it was the change that was seen.
  EXPECT_LT(std::stod(c[0]), 10.0);
  // The input was set by this test through the library, so the change carries this process's pid.
  EXPECT_EQ(c[1], std::to_string(getpid()));
  EXPECT_EQ(c[3], "inputs 0x02 (lines 2)");
}

// What watch prints of one scripted run of changes, by its filters.
TEST_F(Herramienta, VigilaSoloLoPedido) {
  // With a band of 10, analog 20 is shown, 25 is only 5 away and is skipped, and 5 is shown
  // because it is at least 15 away from either. Without a band all three appear. Repeated --only
  // options add up, and parts that change together share one line.
  struct Caso {
    std::vector<std::string> filtro;
    std::vector<std::string> vistos;  // the fields after time, pid and process, one line each
  } casos[] = {
      {{"--only", "outputs"}, {"outputs 0x05 (lines 1,3)", "outputs 0x00 (none)"}},
      {{"--only", "inputs,analog", "--banda", "10"},
       {"inputs 0x40 (lines 7)", "analog 2 20", "analog 2 5"}},
      {{"--only", "analog"}, {"analog 2 20", "analog 2 25", "analog 2 5"}},
      {{"--only", "registers", "--only", "outputs"},
       {"control 0x07\tstatus 0x78", "outputs 0x05 (lines 1,3)\tdata 0x05 (lines 1,3)",
        "outputs 0x00 (none)\tdata 0x00 (none)"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.filtro[1]);
    tablero_reiniciar();
    // The count equals the number of lines expected, so the watcher exits by itself after the last
    // one; the 20 seconds are only a limit for when a line never comes.
    std::vector<std::string> a = {HERRAMIENTA, "watch",   "--time",
                                  "20000",     "--count", std::to_string(c.vistos.size())};
    a.insert(a.end(), c.filtro.begin(), c.filtro.end());
    Proceso p = lanzar(a);
    ASSERT_NE(primera_linea(p), "");
    tablero_escribir(890, 7);
    tablero_escribir(888, 5);
    tablero_poner_entrada(7, true);
    tablero_poner_analogica(2, 20);
    tablero_poner_analogica(2, 25);
    tablero_poner_analogica(2, 5);
    tablero_escribir(888, 0);
    Resultado r = esperar(p);
    EXPECT_EQ(r.codigo, 0);
    std::vector<std::string> l = lineas(r.salida);
    ASSERT_EQ(l.size(), c.vistos.size()) << r.salida;
    for (size_t i = 0; i < l.size(); ++i) {
      std::vector<std::string> f = campos(l[i]);
      ASSERT_GE(f.size(), 4u);
      // Time, pid and process are left out of the comparison, and the remaining fields are joined
      // again with their tabs.
      std::string resto = f[3];
      for (size_t k = 4; k < f.size(); ++k) resto += "\t" + f[k];
      EXPECT_EQ(resto, c.vistos[i]);
    }
  }
}

TEST_F(Herramienta, VigilarTerminaBienConCtrlC) {
  Proceso p = lanzar({HERRAMIENTA, "watch"});
  ASSERT_NE(primera_linea(p), "");
  // Sent only after the first line, when the watcher is known to be running. SIGINT left at its
  // default would kill the process, so exit code 0 means that the tool handled it.
  kill(p.pid, SIGINT);
  EXPECT_EQ(esperar(p).codigo, 0);
}

TEST_F(Herramienta, ReiniciaYUsaOtroArchivo) {
  tablero_escribir(890, 7);
  tablero_escribir(888, 3);
  EXPECT_EQ(t({"reset"}).codigo, 0);
  // The reset was made by another process, and the test sees it on its own view of the board: the
  // outputs go from 3 to 0.
  EXPECT_EQ(tablero_salidas(), 0);
  std::string otro = carpeta_temporal() + "/otro";
  // The path given with --file takes the place of this test's board, and "get file" prints the
  // path in use.
  Resultado r = t({"--file", otro, "get", "file"});
  EXPECT_EQ(r.salida, otro + "\n");
}

}  // namespace
