// SPDX-License-Identifier: MIT
// The panel's command line as a user meets it, with no display at all: help and version
// on standard output with exit 0, a usage error that names the argument with exit 2, and
// nothing done to any board file before the whole command line is known to be good.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Resultado {
  int codigo = -1;
  std::string salida, error;
};

std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the panel with these arguments, no DISPLAY, English messages; its two streams.
Resultado correr(const std::vector<std::string>& argumentos, const std::string& carpeta) {
  const std::string out = carpeta + "/salida", err = carpeta + "/error";
  std::vector<std::string> todo{PANEL_TABLERO};
  todo.insert(todo.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv;
  for (auto& a : todo) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fo < 0 || fe < 0) _exit(126);
    dup2(fo, 1);
    dup2(fe, 2);
    unsetenv("DISPLAY");
    setenv("LC_ALL", "C", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Resultado r;
  int st = 0;
  // A panel that wrongly went on would fail to open the missing display and end too.
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.codigo = WEXITSTATUS(st);
  r.salida = leer(out);
  r.error = leer(err);
  return r;
}

class LineaDeOrdenes : public ::testing::Test {
 protected:
  std::string carpeta, ajeno, por_defecto;
  const std::string contenido = "not a board file: a user's own notes\n";

  void SetUp() override {
    char plantilla[] = "/tmp/panel-argumentos-XXXXXX";
    ASSERT_NE(mkdtemp(plantilla), nullptr);
    carpeta = plantilla;
    ajeno = carpeta + "/notas.txt";
    std::ofstream(ajeno) << contenido;
    // The default board must not appear either.
    por_defecto = carpeta + "/por-defecto.tablero";
    setenv("IO_SIM_FILE", por_defecto.c_str(), 1);
  }
  void TearDown() override {
    std::remove(ajeno.c_str());
    std::remove((carpeta + "/salida").c_str());
    std::remove((carpeta + "/error").c_str());
    std::remove(por_defecto.c_str());
    rmdir((carpeta + "/carpeta").c_str());
    rmdir(carpeta.c_str());
  }
  bool existe(const std::string& ruta) {
    struct stat st;
    return stat(ruta.c_str(), &st) == 0;
  }
};

TEST_F(LineaDeOrdenes, HelpAndVersionGoToStandardOutputAndTouchNoBoard) {
  for (const char* op : {"-h", "--help"}) {
    const Resultado r = correr({op, ajeno}, carpeta);
    EXPECT_EQ(r.codigo, 0) << op;
    EXPECT_NE(r.salida.find("--sin-modelo"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("BOARD-FILE"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("-geometry"), std::string::npos) << r.salida;
    EXPECT_EQ(r.error, "") << op;
  }
  for (const char* op : {"-V", "--version"}) {
    const Resultado r = correr({op}, carpeta);
    EXPECT_EQ(r.codigo, 0) << op;
    EXPECT_EQ(r.salida, std::string("panel_tablero ") + VERSION + "\n") << op;
  }
  EXPECT_EQ(leer(ajeno), contenido);
  EXPECT_FALSE(existe(por_defecto));
}

// Each bad command line names what is wrong, exits 2, and leaves the named file alone.
TEST_F(LineaDeOrdenes, UsageErrorsNameTheArgumentAndLeaveTheFileAlone) {
  struct Caso {
    std::vector<std::string> argumentos;
    std::string nombrado;  // what the message must name
  };
  const std::vector<Caso> casos = {
      {{"--modelo", "--sin-modelo", "@"}, "--sin-modelo"},
      {{"--sin-modelo", "@", "--modelo"}, "--modelo"},
      {{"--frobnicar", "@"}, "--frobnicar"},
      {{"@", "@otro"}, "otro.tablero"},  // one board file at most
      {{"--modelo=quizas", "@"}, "--modelo"},
      {{"-x", "@"}, "-x"},
      {{"@", "-geometry"}, "-geometry"},  // FLTK's option without its value
      {{""}, "empty path"},
  };
  for (const Caso& c : casos) {
    std::vector<std::string> argumentos;
    std::string texto;
    for (const std::string& a : c.argumentos) {
      argumentos.push_back(a == "@" ? ajeno : a == "@otro" ? carpeta + "/otro.tablero" : a);
      texto += (a[0] == '@' ? std::string("FILE") : "'" + a + "'") + " ";
    }
    const Resultado r = correr(argumentos, carpeta);
    EXPECT_EQ(r.codigo, 2) << texto << r.error;
    EXPECT_NE(r.error.find(c.nombrado), std::string::npos) << texto << "\n" << r.error;
    EXPECT_NE(r.error.find("--help"), std::string::npos) << texto << r.error;
    EXPECT_EQ(r.salida, "") << texto;
    EXPECT_EQ(leer(ajeno), contenido) << texto;
    EXPECT_FALSE(existe(por_defecto)) << texto;
    EXPECT_FALSE(existe(carpeta + "/otro.tablero")) << texto;
  }
}

TEST_F(LineaDeOrdenes, ABoardFileThatCannotBeUsedEndsWithStatus1) {
  ASSERT_EQ(mkdir((carpeta + "/carpeta").c_str(), 0700), 0);
  const Resultado r = correr({"--modelo", carpeta + "/carpeta"}, carpeta);
  EXPECT_EQ(r.codigo, 1) << r.error;
  EXPECT_NE(r.error, "");
  EXPECT_FALSE(existe(por_defecto));
}

}  // namespace
