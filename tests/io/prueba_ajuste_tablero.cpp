// SPDX-License-Identifier: MIT
// The machine's board setting on Linux, read from scratch files: what a setting gives, what
// makes a file unusable (the simulated board then, the reason said), IO_BOARD first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ajuste_tablero_posix.h"

namespace {

class AjusteTableroPrueba : public ::testing::Test {
 protected:
  void SetUp() override {
    char plantilla[] = "/tmp/ajuste_tablero_XXXXXX";
    ASSERT_NE(mkdtemp(plantilla), nullptr);
    carpeta = plantilla;
    archivo = carpeta + "/tablero.conf";
    unsetenv("IO_BOARD");
  }
  void TearDown() override {
    unlink(archivo.c_str());
    rmdir(archivo.c_str());
    unlink((carpeta + "/lazo").c_str());
    rmdir(carpeta.c_str());
    unsetenv("IO_BOARD");
  }
  void escribir(const std::string& texto, mode_t modo = 0644) {
    FILE* f = std::fopen(archivo.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(texto.data(), 1, texto.size(), f);
    std::fclose(f);
    chmod(archivo.c_str(), modo);
  }
  std::string carpeta, archivo;
};

struct Caso {
  std::string texto;
  std::string valor;  // the board it gives ("" the default)
  int32_t origen;
  const char* problema;  // a part of the reason, or "" when usable
};

TEST_F(AjusteTableroPrueba, LoQueDaCadaArchivo) {
  const Caso casos[] = {
      {"board = /dev/parport0\n", "/dev/parport0", ORIGEN_MAQUINA, ""},
      {"# the lab's board\n\n  board=sim  \r\n", "sim", ORIGEN_MAQUINA, ""},
      {"\tboard =\tunix:/run/ruzi/tablero.sock", "unix:/run/ruzi/tablero.sock", ORIGEN_MAQUINA, ""},
      {"", "", ORIGEN_DEFECTO, ""},
      {"# nothing set yet\n", "", ORIGEN_DEFECTO, ""},
      // Anything not understood makes the whole file unusable, the board line included.
      {"board = /dev/parport0\nbord = /dev/parport1\n", "", ORIGEN_DEFECTO,
       "line 2: 'bord' is not a setting"},
      {"/dev/parport0\n", "", ORIGEN_DEFECTO, "line 1: not a setting"},
      {"board = /dev/parport0\nboard = sim\n", "", ORIGEN_DEFECTO,
       "line 2: board is set a second time"},
      {"board =\n", "", ORIGEN_DEFECTO, "board names nothing"},
      {"board = /dev/par\x01port0\n", "", ORIGEN_DEFECTO, "control character"},
      {"board = " + std::string(255, 'x'), std::string(255, 'x'), ORIGEN_MAQUINA, ""},
      {"board = " + std::string(256, 'x'), "", ORIGEN_DEFECTO, "longer than 255"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    escribir(c.texto);
    AjusteTablero a = ajuste_tablero_de(archivo.c_str());
    EXPECT_EQ(a.valor, c.valor);
    EXPECT_EQ(a.origen, c.origen);
    EXPECT_EQ(a.donde, archivo);
    if (c.problema[0])
      EXPECT_NE(a.problema.find(c.problema), std::string::npos) << a.problema;
    else
      EXPECT_EQ(a.problema, "");
  }
}

TEST_F(AjusteTableroPrueba, ArchivosQueNoSirven) {
  // A NUL byte, a file anyone may change, one too long to be a setting.
  escribir(std::string("board = /dev/parport0\n\0\n", 24));
  EXPECT_NE(ajuste_tablero_de(archivo.c_str()).problema.find("NUL"), std::string::npos);
  escribir("board = /dev/parport0\n", 0646);
  AjusteTablero a = ajuste_tablero_de(archivo.c_str());
  EXPECT_NE(a.problema.find("anyone may change it"), std::string::npos) << a.problema;
  EXPECT_EQ(a.valor, "");
  escribir("board = sim\n" + std::string(5000, '#'));
  EXPECT_NE(ajuste_tablero_de(archivo.c_str()).problema.find("longer than 4096"),
            std::string::npos);
  unlink(archivo.c_str());
  // A folder, a FIFO (not waited on), a link that cannot be followed.
  ASSERT_EQ(mkdir(archivo.c_str(), 0755), 0);
  EXPECT_NE(ajuste_tablero_de(archivo.c_str()).problema.find("not a regular file"),
            std::string::npos);
  rmdir(archivo.c_str());
  ASSERT_EQ(mkfifo(archivo.c_str(), 0644), 0);
  EXPECT_NE(ajuste_tablero_de(archivo.c_str()).problema.find("not a regular file"),
            std::string::npos);
  unlink(archivo.c_str());
  ASSERT_EQ(symlink("lazo", archivo.c_str()), 0);
  ASSERT_EQ(symlink("tablero.conf", (carpeta + "/lazo").c_str()), 0);
  a = ajuste_tablero_de(archivo.c_str());
  EXPECT_NE(a.problema.find("cannot be read"), std::string::npos) << a.problema;
  EXPECT_EQ(a.valor, "");
  EXPECT_EQ(a.origen, ORIGEN_DEFECTO);
}

TEST_F(AjusteTableroPrueba, SinArchivoNadaPuesto) {
  AjusteTablero a = ajuste_tablero_de(archivo.c_str());
  EXPECT_EQ(a.valor, "");
  EXPECT_EQ(a.origen, ORIGEN_DEFECTO);
  EXPECT_EQ(a.problema, "");
  EXPECT_EQ(ajuste_tablero_de((archivo + "/dentro").c_str()).problema,
            "");  // a parent not a folder
}

TEST_F(AjusteTableroPrueba, IoBoardVaPrimero) {
  escribir("bord = nothing good\n");
  setenv("IO_BOARD", "/dev/parport1", 1);
  AjusteTablero a = ajuste_tablero_de(archivo.c_str());
  EXPECT_EQ(a.valor, "/dev/parport1");
  EXPECT_EQ(a.origen, ORIGEN_ENTORNO);
  EXPECT_EQ(a.donde, "IO_BOARD");
  EXPECT_EQ(a.problema, "");  // the file is not even read
  setenv("IO_BOARD", "", 1);  // empty is unset
  escribir("board = sim\n");
  EXPECT_EQ(ajuste_tablero_de(archivo.c_str()).origen, ORIGEN_MAQUINA);
}

TEST(AjusteTablero, ElArchivoEsElDelSistema) {
  EXPECT_STREQ(ajuste_tablero_archivo(), RUZI_AJUSTE_TABLERO_ESPERADO);
}

}  // namespace
