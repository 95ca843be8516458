// The command line as a teacher uses it: a class folder of five submissions (C, Python,
// executable, nothing, a hang) run in parallel into one table; scenario errors refused
// before anything runs; an output folder that is not ours left alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "apoyo_corregir.h"

namespace fs = std::filesystem;

namespace {

const char* const ESCENARIO = R"([programa]
duracion = 4.0
[[espera]]
nombre = "motor 1 dos segundos"
tipo = "encendida"
salida = 1
minimo = 1.7
maximo = 2.5
[[espera]]
nombre = "sale"
tipo = "sale"
antes = 4.0
)";

void ejecutable(const std::string& ruta, const std::string& texto) {
  escribir(ruta, texto);
  chmod(ruta.c_str(), 0755);
}

TEST(Clase, CincoEntregasEnParaleloUnaTabla) {
  std::string dir = carpeta_nueva("clase");
  escribir(dir + "/e.toml", ESCENARIO);
  std::string c = dir + "/alumnos";
  for (const char* a : {"ana", "ben", "carla", "dario", "eva"}) fs::create_directories(c + "/" + a);
  escribir(c + "/ana/motor.c",
           "#include <unistd.h>\n#include \"primitivas_talda.h\"\n"
           "int main(void) { CONECTA(1); sleep(2); DESCONECTA(1); return 0; }\n");
#ifndef RUZI_SANITIZADO
  escribir(c + "/ben/motor.py",
           "import ctypes, time\nt = ctypes.CDLL('libprimitivas_talda.so.1')\n"
           "t.CONECTA(1)\ntime.sleep(2)\nt.DESCONECTA(1)\n");
#else
  // python3 cannot load a library built with a sanitizer.
  ejecutable(c + "/ben/run", std::string("#!/bin/sh\nexec '") + AYUDANTE + "' motor 2\n");
#endif
  ejecutable(c + "/carla/run", std::string("#!/bin/sh\nexec '") + AYUDANTE + "' motor 2\n");
  escribir(c + "/dario/LEEME.txt", "no program here\n");
  ejecutable(c + "/eva/run", std::string("#!/bin/sh\nexec '") + AYUDANTE + "' cuelga\n");
  auto t0 = std::chrono::steady_clock::now();
  Salida s = correr_corregir(dir, "e.toml --clase alumnos -o out -j 5");
  double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(s.codigo, 1) << s.texto;
  std::string csv = leer(dir + "/out/clase.csv");
  EXPECT_NE(csv.find("ana,PASS,PASS,PASS,PASS"), std::string::npos) << csv << s.texto;
  EXPECT_NE(csv.find("ben,PASS,PASS,PASS,PASS"), std::string::npos) << csv << leer(dir + "/out/ben/errores.txt");
  EXPECT_NE(csv.find("carla,PASS,PASS,PASS,PASS"), std::string::npos) << csv;
  EXPECT_NE(csv.find("dario,FAIL,FAIL"), std::string::npos) << csv;
  EXPECT_NE(csv.find("eva,FAIL,PASS,FAIL,FAIL"), std::string::npos) << csv;
  std::string html = leer(dir + "/out/clase.html");
  for (const char* a : {"ana", "ben", "carla", "dario", "eva"}) {
    EXPECT_NE(html.find(std::string("href=\"") + a + "/linea.png\""), std::string::npos) << a;
    EXPECT_TRUE(fs::exists(dir + "/out/" + a + "/linea.png")) << a;
    // Each on a board of its own.
    EXPECT_EQ(leer(dir + "/out/" + a + "/tablero/tablero").empty(), std::string(a) == "dario") << a;
  }
  // One after another they would take five scenarios (20 s) at least.
  EXPECT_LT(segundos, 15.0);
}

TEST(Linea, ErroresDelEscenarioAntesDeCorrer) {
  std::string dir = carpeta_nueva("linea_errores");
  escribir(dir + "/e.toml", "[tablero]\nmodelo = 1\n[[espera]]\nnombre = 'x'\ntipo = 'apagado_final'\n");
  Salida s = correr_corregir(dir, std::string("e.toml -o out -- '") + AYUDANTE + "' motor 0");
  EXPECT_EQ(s.codigo, 2);
  EXPECT_NE(s.texto.find("e.toml:2: tablero.modelo: expected true or false"), std::string::npos) << s.texto;
  EXPECT_FALSE(fs::exists(dir + "/out"));
  escribir(dir + "/f.toml", "[[espera]]\nnombre = 'x'\ntipo = 'apagado_final'\n");
  s = correr_corregir(dir, "f.toml -o out");
  EXPECT_EQ(s.codigo, 2);
  EXPECT_NE(s.texto.find("f.toml:1: programa.comando: missing"), std::string::npos) << s.texto;
  EXPECT_FALSE(fs::exists(dir + "/out"));
}

TEST(Linea, UnaCarpetaDeSalidaAjenaNoSeToca) {
  std::string dir = carpeta_nueva("linea_ajena");
  escribir(dir + "/e.toml", "[programa]\nduracion = 1\n[[espera]]\nnombre = 'x'\ntipo = 'apagado_final'\n");
  fs::create_directories(dir + "/mia");
  escribir(dir + "/mia/tesis.txt", "mine\n");
  Salida s = correr_corregir(dir, std::string("e.toml -o mia -- '") + AYUDANTE + "' motor 0");
  EXPECT_EQ(s.codigo, 3) << s.texto;
  EXPECT_NE(s.texto.find("not an output folder of corregir"), std::string::npos) << s.texto;
  EXPECT_EQ(leer(dir + "/mia/tesis.txt"), "mine\n");
  EXPECT_EQ(fs::directory_iterator(dir + "/mia")->path().filename(), "tesis.txt");
  // Ours, the second time round.
  s = correr_corregir(dir, std::string("e.toml -o out -- '") + AYUDANTE + "' motor 0");
  EXPECT_EQ(s.codigo, 0) << s.texto;
  s = correr_corregir(dir, std::string("e.toml -o out -- '") + AYUDANTE + "' motor 0");
  EXPECT_EQ(s.codigo, 0) << s.texto;
}

}  // namespace
