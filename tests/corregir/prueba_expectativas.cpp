// SPDX-License-Identifier: MIT
// Each kind of expectation passing and failing on purpose-built programs, and programs that
// misbehave (hang, crash, leave children, flood, write without end, delete their folder):
// each gets a verdict, and the runner comes back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apoyo_corregir.h"

namespace fs = std::filesystem;

namespace {

struct Caso {
  const char* nombre;
  const char* espera;    // one [[espera]] table, or "" for the program's own result only
  const char* programa;  // the helper's arguments
  double duracion;
  bool programa_pasa;  // the "program runs" result
  bool espera_pasa;
  const char* evidencia;  // a piece of the deciding result's evidence
};

const Caso CASOS[] = {
    {"reaccion_a_tiempo", "tipo='reaccion'\nentrada=1\nsalida=1\nplazo=0.5", "limite 0.1", 5, true,
     true, "off after"},
    {"reaccion_tarde", "tipo='reaccion'\nentrada=1\nsalida=1\nplazo=0.5", "limite 1.2", 5, true,
     false, "still on at"},
    {"reaccion_enciende", "tipo='reaccion'\nentrada=1\nsalida=2\nenciende=true\nplazo=0.5",
     "rebota", 5, true, true, "on after"},
    {"reaccion_no_enciende", "tipo='reaccion'\nentrada=1\nsalida=2\nenciende=true\nplazo=0.5",
     "limite 0", 5, true, false, "still off at"},
    // A 1 ms blink at the limit is no reaction: the line must stay off while the input is
    // active (or for mantener) ...
    {"reaccion_parpadeo", "tipo='reaccion'\nentrada=1\nsalida=1\nplazo=0.5", "parpadea", 6, true,
     false, "but back on at"},
    {"reaccion_parpadeo_mantener", "tipo='reaccion'\nentrada=1\nsalida=1\nplazo=0.5\nmantener=0.5",
     "parpadea", 6, true, false, "(expected to hold 0.500 s)"},
    // ... and a line switched on again once the input let go is a new matter.
    {"reaccion_mantener_cumplido",
     "tipo='reaccion'\nentrada=1\nsalida=2\nenciende=true\nplazo=0.5\nmantener=0.2", "rebota", 5,
     true, true, "and held"},
    {"reaccion_sin_entrada", "tipo='reaccion'\nentrada=7\nsalida=1\nplazo=0.5", "motor 0.2", 2,
     true, false, "never went active"},
    {"nunca_juntas_bien", "tipo='nunca_juntas'\nsalidas=[1,2]", "motor 0.3", 2, true, true,
     "never on together"},
    {"nunca_juntas_mal", "tipo='nunca_juntas'\nsalidas=[1,2]", "juntas", 2, true, false,
     "on together at"},
    {"alcanza_bien", "tipo='alcanza'\nentrada=1\nantes=4.0", "limite 0", 5, true, true,
     "went active at"},
    {"alcanza_mal", "tipo='alcanza'\nentrada=1\nantes=1.0", "motor 0.3", 2, true, false,
     "0 times before"},
    {"apagado_bien", "tipo='apagado_final'", "motor 0.2", 2, true, true, "0x00 (none)"},
    {"apagado_mal", "tipo='apagado_final'", "deja", 2, true, false, "0x01 (lines 1)"},
    // Stopped at the end of the scenario, it switches off on SIGTERM (sandboxed or not).
    {"apagado_al_pararlo", "tipo='apagado_final'", "limpia", 1, true, true, "0x00 (none)"},
    {"sale_bien", "tipo='sale'\nestado=0\nantes=2.0", "sale 0", 3, true, true, "status 0"},
    // An error exit before touching the board is a program that did not do its work.
    {"sale_estado_mal", "tipo='sale'\nestado=0\nantes=2.0", "sale 3", 3, false, false,
     "status 3 before it touched the board"},
    {"sale_cuelga", "tipo='sale'\nestado=0\nantes=1.0", "cuelga", 1.5, true, false,
     "still running"},
    {"ritmo_bien", "tipo='ritmo'\nmaximo=200", "motor 0.5", 2, true, true, "allowed 200"},
    {"ritmo_mal", "tipo='ritmo'\nmaximo=200", "sondea 1.0", 2, true, false, "allowed 200"},
    {"encendida_bien", "tipo='encendida'\nsalida=1\nminimo=0.8\nmaximo=1.4", "motor 1.0", 3, true,
     true, "on from"},
    {"encendida_corta", "tipo='encendida'\nsalida=1\nminimo=0.8\nmaximo=1.4", "motor 0.3", 3, true,
     false, "expected"},
    {"revienta", "", "revienta", 3, false, true, "crashed"},
    // The run ends at the flood (a fraction of a second); the long scenario leaves room for a
    // build under the thread sanitizer, ten times slower.
    {"inunda", "", "inunda", 20, false, true, "flood"},
    // It never touches the board: even the neutral rhythm is not judged for it.
    {"charla", "", "charla", 5, false, false, "over its limit of bytes per file: 4 MiB"},
    // Statuses as they were, inside the sandbox too: 130 and 137 are exits, not signals.
    {"sale_130", "tipo='nunca_juntas'\nsalidas=[1,2]", "sale 130", 2, false, false,
     "exited with status 130 before"},
    {"sale_137", "tipo='apagado_final'", "sale 137", 2, false, false,
     "exited with status 137 before"},
    // A condition event fires each time its condition comes (veces bounds it) ...
    {"tras_cada_vez",
     "tipo='alcanza'\nentrada=7\nveces=3\nantes=2.5\n[[evento]]\ntras={salida=1}\nretardo=0."
     "05\nentrada=7\nvalor=true\n[[evento]]\ntras={salida=1,encendida=false}\nentrada=7\nvalor="
     "false",
     "pulsos 3", 3, true, true, "3 times"},
    {"tras_veces",
     "tipo='alcanza'\nentrada=7\nveces=3\nantes=2.5\n[[evento]]\ntras={salida=1}\nretardo=0."
     "05\nveces=1\nentrada=7\nvalor=true\n[[evento]]\ntras={salida=1,encendida=false}\nentrada="
     "7\nvalor=false",
     "pulsos 3", 3, true, false, "went active 1 times"},
    // ... and never for a level already there at the start.
    // The expectations teachers asked for.
    {"nada_antes_bien", "tipo='nada_antes'\nantes=1.0\nsalidas=[2]", "motor 0.3", 2, true, true,
     "no output on before 1.000 s"},
    {"nada_antes_entrada", "tipo='nada_antes'\nentrada=7\n[[evento]]\nt=1.0\nentrada=7\nvalor=true",
     "limpia", 2, true, false, "before input 7 went active at 1."},
    {"orden_bien", "tipo='orden'\nprimero={salida=1}\ndespues={entrada=1}", "limite 0", 5, true,
     true, "line 1 on first at"},
    {"orden_mal", "tipo='orden'\nprimero={entrada=1}\ndespues={salida=1}", "limite 0", 5, true,
     false, "input 1 active first at"},
    // The scenario's clock starts before the program does: on a loaded machine its start
    // (sandbox, loader, the board's handshake) can take most of a second, so the moments
    // judged here leave a second for it.
    {"estado_en_bien", "tipo='estado_en'\nt=1.0\nencendidas=[1]\napagadas=[2]", "motor 2.0", 3,
     true, true, "0x01"},
    {"estado_en_mal", "tipo='estado_en'\nt=2.5\nencendidas=[1]", "motor 0.5", 3, true, false,
     "0x00"},
    {"umbral_bien",
     "tipo='umbral'\ncanal=2\nvalor=128\nsalida=1\nenciende=true\nplazo=0.3\n[[evento]]\nt=1."
     "0\nanalogica=2\nvalor=200",
     "limpia", 2, true, true, "1 times channel 2 reached 128"},
    // The channel reaches its level 0.5 s after line 1 goes on; a 1 ms blink off 0.1 s later.
    {"umbral_parpadeo",
     "tipo='umbral'\ncanal=2\nvalor=128\nsalida=1\nplazo=0.3\n[[evento]]\ntras={salida=1}\nretardo="
     "0.5\nanalogica=2\nvalor=200",
     "destella 0.6", 4, true, false, "but back on at"},
    {"umbral_mal",
     "tipo='umbral'\ncanal=2\nvalor=128\nsalida=1\nplazo=0.02\n[[evento]]\nt=1.0\nanalogica="
     "2\nvalor=200",
     "motor 2.0", 2.5, true, false, "still on at"},
    {"tras_nivel_inicial",
     "tipo='alcanza'\nentrada=8\nantes=1.5\n[tablero]\nentradas=[7]\n[[evento]]\ntras={entrada=7}"
     "\nentrada=8\nvalor=true",
     "motor 0.3", 2, true, false, "0 times before"},
};

void PrintTo(const Caso& c, std::ostream* o) { *o << c.nombre; }

class Expectativa : public testing::TestWithParam<Caso> {};

TEST_P(Expectativa, VeredictoYMotivo) {
  const Caso& c = GetParam();
  std::string dir = carpeta_nueva(std::string("esp_") + c.nombre);
  std::string esp = *c.espera ? std::string("[[espera]]\nnombre='la espera'\n") + c.espera + "\n"
                              : "[[espera]]\nnombre='la espera'\ntipo='ritmo'\nmaximo=100000000\n";
  escribir(dir + "/e.toml", "[programa]\nduracion=" + std::to_string(c.duracion) + "\n" + esp);
  Salida s = correr_corregir(dir, std::string("e.toml -o out -- '") + AYUDANTE + "' " + c.programa);
  bool todo = c.programa_pasa && c.espera_pasa;
  EXPECT_EQ(s.codigo, todo ? 0 : 1) << s.texto;
  auto v = resultados(dir + "/out", "ayudante_corregir");
  ASSERT_EQ(v.size(), 2u) << s.texto;
  ASSERT_EQ(v[0].size(), 6u);  // name, type, passed, evidence, points, visible
  EXPECT_EQ(v[0][2], c.programa_pasa ? "1" : "0") << v[0][3];
  EXPECT_EQ(v[1][2], c.espera_pasa ? "1" : "0") << v[1][3];
  const std::vector<std::string>& decide = c.programa_pasa ? v[1] : v[0];
  EXPECT_NE(decide[3].find(c.evidencia), std::string::npos) << decide[3];
  for (const char* f : {"veredicto.txt", "junit.xml", "linea.svg", "linea.png"})
    EXPECT_FALSE(leer(dir + "/out/ayudante_corregir/" + f).empty()) << f;
  std::string junit = leer(dir + "/out/ayudante_corregir/junit.xml");
  EXPECT_EQ(junit.find("<failure") != std::string::npos, !todo) << junit;
}

INSTANTIATE_TEST_SUITE_P(Tipos, Expectativa, testing::ValuesIn(CASOS),
                         [](const testing::TestParamInfo<Caso>& i) {
                           return std::string(i.param.nombre);
                         });

// Processes whose command line is the helper with these arguments (NUL-separated).
int32_t contar_ayudantes(const std::string& comportamiento) {
  int32_t n = 0;
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::ifstream f(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
    std::string linea((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (linea == std::string(AYUDANTE) + '\0' + comportamiento + '\0') ++n;
  }
  if (d) closedir(d);
  return n;
}

TEST(Programa, LosHijosQueSalenDelGrupoSeParanYCuentan) {
  std::string dir = carpeta_nueva("hijos");
  escribir(dir + "/e.toml",
           "[programa]\nduracion=3\n[[espera]]\nnombre='sale'\ntipo='sale'\nantes=3\n");
  for (const char* aislar : {"", "--sin-aislar"}) {
    Salida s = correr_corregir(dir, std::string("e.toml -o out ") + aislar + " -- '" + AYUDANTE +
                                        "' hijos");
    auto v = resultados(dir + "/out", "ayudante_corregir");
    ASSERT_EQ(v.size(), 2u) << s.texto;
    // Inside the sandbox its pid namespace ends them all with it; without, the runner
    // finds them as their reaper, stops them and fails the run.
    if (*aislar) {
      EXPECT_EQ(s.codigo, 1) << s.texto;
      EXPECT_EQ(v[0][2], "0") << v[0][3];
      EXPECT_NE(v[0][3].find("outside its group"), std::string::npos) << v[0][3];
    }
    // A child killed at the run's end may take a moment to be gone from /proc.
    int quedan = contar_ayudantes("hijos");
    for (int i = 0; i < 200 && quedan > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      quedan = contar_ayudantes("hijos");
    }
    EXPECT_EQ(quedan, 0);
  }
}

TEST(Programa, BorrarSuCarpetaDaVeredicto) {
  std::string dir = carpeta_nueva("borra");
  escribir(dir + "/dato.txt", "x\n");
  escribir(dir + "/e.toml",
           "[programa]\nduracion=3\n[[espera]]\nnombre='sale'\ntipo='sale'\nantes=3\n");
  Salida s = correr_corregir(dir,
                             std::string("e.toml -o out -- '") + AYUDANTE + "' borra dato.txt");
  auto v = resultados(dir + "/out", "ayudante_corregir");
  ASSERT_EQ(v.size(), 2u) << s.texto;
  EXPECT_EQ(v[0][2], "0") << v[0][3];
  EXPECT_NE(v[0][3].find("deleted"), std::string::npos) << v[0][3];
  EXPECT_EQ(leer(dir + "/dato.txt"), "x\n");  // the original is untouched
}

TEST(Programa, UnProgramaQueNoExisteNoPasa) {
  std::string dir = carpeta_nueva("no_existe");
  escribir(dir + "/e.toml",
           "[programa]\nduracion=2\n[[espera]]\nnombre='apagado'\ntipo='apagado_final'\n");
  for (const char* aislar : {"", "--sin-aislar"}) {
    Salida s = correr_corregir(dir, std::string("e.toml -o out ") + aislar + " -- ./no_existe");
    EXPECT_EQ(s.codigo, 1) << s.texto;
    auto v = resultados(dir + "/out", "no_existe");
    ASSERT_EQ(v.size(), 2u) << s.texto;
    EXPECT_EQ(v[0][2], "0");
    EXPECT_NE(v[0][3].find("cannot run ./no_existe"), std::string::npos) << v[0][3];
  }
}

// A program that never did its work passes nothing that asks it only not to do wrong.
TEST(Programa, LoQueNoCorrioNoPasaNada) {
  std::string dir = carpeta_nueva("no_corrio");
  escribir(
      dir + "/e.toml",
      "[programa]\nduracion=2\n[[espera]]\nnombre='juntas'\ntipo='nunca_juntas'\nsalidas=[1,2]\n"
      "[[espera]]\nnombre='apagado'\ntipo='apagado_final'\n[[espera]]\nnombre='ritmo'\ntipo='ritmo'"
      "\nmaximo=10\n");
  escribir(dir + "/traza.py", "raise RuntimeError('no board here')\n");
  escribir(dir + "/interprete", "#!/no/such/interpreter\n");
  chmod((dir + "/interprete").c_str(), 0755);
  struct Caso {
    const char* orden;
    const char* nombre;
    const char* motivo;
  };
  for (const Caso& c : {Caso{"python3 traza.py", "traza.py", "exited with status 1 before"},
                        Caso{"./interprete", "interprete", "did not start"},
                        Caso{"sh -c 'exit 127'", "sh", "did not start"}}) {
    Salida s = correr_corregir(dir, std::string("e.toml -o out -- ") + c.orden);
    EXPECT_EQ(s.codigo, 1) << s.texto;
    auto v = resultados(dir + "/out", c.nombre);
    ASSERT_EQ(v.size(), 4u) << s.texto;
    EXPECT_EQ(v[0][2], "0") << v[0][3];
    EXPECT_NE(v[0][3].find(c.motivo), std::string::npos) << c.orden << ": " << v[0][3];
    for (size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(v[i][2], "0") << c.orden << ": " << v[i][0];
      EXPECT_NE(v[i][3].find("not run"), std::string::npos) << c.orden << ": " << v[i][3];
    }
  }
}

// A board file cut short under the board: no verdict from a truncated log, an ERROR.
// The program has no board file (its board comes over a stream): a board file damaged
// from outside during the run (here by the test) is still an ERROR, never a verdict.
TEST(Programa, UnTableroDanadoEsError) {
  std::string dir = carpeta_nueva("tablero_danado");
  escribir(dir + "/e.toml",
           "[programa]\nduracion=4\n[[espera]]\nnombre='apagado'\ntipo='apagado_final'\n");
  // The checker goes in the background with the `cd` before it: the board's path is absolute.
  std::string tablero = "'" + dir + "/out/sh/tablero/tablero'";
  Salida s = correr_corregir(
      dir, "e.toml -o out -- sh -c 'test -z \"$IO_SIM_FILE\" && sleep 3' & until [ -s " + tablero +
               " ]; do sleep 0.05; done; sleep 0.3; : > " + tablero + "; wait $!");
  EXPECT_EQ(s.codigo, 3) << s.texto;
  auto v = resultados(dir + "/out", "sh");
  ASSERT_EQ(v.size(), 2u) << s.texto;
  for (const auto& x : v) {
    EXPECT_EQ(x[2], "0") << x[0];
    EXPECT_NE(x[3].find("not judged: the board file was cut"), std::string::npos) << x[3];
  }
  EXPECT_NE(leer(dir + "/out/sh/veredicto.txt").find("ERROR"), std::string::npos);
}

// Hostile peers of the board's stream: the runner's board server outlives each, the run
// ends in its scenario's time with a verdict (never the checker's ERROR), and nothing
// but the stream reaches the judged board.
TEST(Programa, UnFlujoHostilNoRompeLaCorrida) {
  std::string dir = carpeta_nueva("flujo_hostil");
  escribir(dir + "/e.toml",
           "[programa]\nduracion=3\n[[espera]]\nnombre='motor'\ntipo='encendida'\nsalida=1\n"
           "minimo=0.2\nmaximo=1.0\n");
  struct Caso {
    std::string orden;
    const char* nombre;
    const char* motor;      // the motor's result: "1", "0", or "" for either
    const char* veredicto;  // in the verdict's text
  };
  const std::string a = std::string("'") + AYUDANTE + "'";
  for (const Caso& c : {Caso{"sh -c 'head -c 65536 /dev/urandom >&${IO_BOARD#fd:}; sleep 0.3'",
                             "sh", "0", "board stream: ended by the board for"},
                        Caso{a + " cierra", "ayudante_corregir", "0", "it never touched the board"},
                        Caso{a + " bifurca", "ayudante_corregir", "", "verdict:"},
                        Caso{"sh -c 'sleep 20'", "sh", "0", "stopped"}}) {
    Salida s = correr_corregir(dir, "e.toml -o out -- " + c.orden, 60);
    EXPECT_NE(s.codigo, 3) << c.orden << s.texto;
    EXPECT_NE(s.codigo, -1) << c.orden << s.texto;
    auto v = resultados(dir + "/out", c.nombre);
    ASSERT_EQ(v.size(), 2u) << c.orden << s.texto;
    if (*c.motor) EXPECT_EQ(v[1][2], c.motor) << c.orden << ": " << v[1][3];
    std::string texto = leer(dir + "/out/" + c.nombre + "/veredicto.txt");
    EXPECT_NE(texto.find(c.veredicto), std::string::npos) << c.orden << ":\n" << texto;
    EXPECT_EQ(texto.find("ERROR"), std::string::npos) << c.orden << ":\n" << texto;
  }
}

// A sandbox that fails to start the program (here a bwrap that makes the checker's own
// probe and refuses every run) is the checker's ERROR, never the program's verdict.
TEST(Programa, UnAislamientoQueFallaEsError) {
  std::string dir = carpeta_nueva("aislamiento_falla");
  escribir(dir + "/e.toml",
           "[programa]\nduracion=2\n[[espera]]\nnombre='apagado'\ntipo='apagado_final'\n");
  std::string real = "/usr/bin/bwrap";
  ASSERT_EQ(access(real.c_str(), X_OK), 0);
  fs::create_directories(dir + "/falso");
  escribir(dir + "/falso/bwrap",
           "#!/bin/sh\nfor a; do ultimo=$a; done\n[ \"$ultimo\" = true ] && exec " + real +
               " \"$@\"\necho 'bwrap: no namespace for you' >&2\nexit 1\n");
  chmod((dir + "/falso/bwrap").c_str(), 0755);
  Salida s = correr_corregir(dir, "e.toml -o out -- sh -c 'exit 0'", 60,
                             "env PATH='" + dir + "/falso':\"$PATH\"");
  EXPECT_EQ(s.codigo, 3) << s.texto;
  auto v = resultados(dir + "/out", "sh");
  ASSERT_EQ(v.size(), 2u) << s.texto;
  for (const auto& x : v) {
    EXPECT_EQ(x[2], "0") << x[0];
    EXPECT_NE(
        x[3].find(
            "not judged: the sandbox could not start the program: bwrap: no namespace for you"),
        std::string::npos)
        << x[3];
  }
  EXPECT_NE(leer(dir + "/out/sh/veredicto.txt").find("ERROR"), std::string::npos);
}

#ifndef RUZI_SANITIZADO
// Our Python package, imported by a submission, from a folder that is not the build tree.
TEST(Programa, ElPaqueteDePythonDesdeCualquierCarpeta) {
  std::string dir = carpeta_nueva("paquete_python");
  escribir(dir + "/e.toml",
           "[programa]\nduracion=3\n[[espera]]\nnombre='motor'\ntipo='encendida'\nsalida=1\n"
           "minimo=0.2\nmaximo=1.0\n");
  escribir(dir + "/grua.py",
           "import time\nimport primitivas_talda as "
           "p\np.CONECTA(1)\ntime.sleep(0.5)\np.DESCONECTA(1)\n");
  Salida s = correr_corregir(dir, "e.toml -o out -- python3 grua.py");
  EXPECT_EQ(s.codigo, 0) << s.texto << leer(dir + "/out/grua.py/errores.txt");
}
#endif

// Ctrl+C: the run is stopped, marked as cut short, and its expectations are not judged.
TEST(Programa, CortadoPorElProfesor) {
  std::string dir = carpeta_nueva("cortado");
  escribir(dir + "/e.toml",
           "[programa]\nduracion=20\n[[espera]]\nnombre='apagado'\ntipo='apagado_final'\n");
  Salida s = correr_corregir(dir, std::string("e.toml -o out -- '") + AYUDANTE +
                                      "' motor 10 & sleep 1.5; kill -INT $!; wait $!");
  EXPECT_EQ(s.codigo, 130) << s.texto;
  auto v = resultados(dir + "/out", "ayudante_corregir");
  ASSERT_EQ(v.size(), 2u) << s.texto;
  EXPECT_EQ(v[0][2], "0") << v[0][3];
  EXPECT_NE(v[0][3].find("cut short by the teacher"), std::string::npos) << v[0][3];
  EXPECT_NE(v[1][3].find("not run"), std::string::npos) << v[1][3];
  // Its own reports judge nothing either: no PASS or FAIL line, every case skipped.
  for (const char* f : {"veredicto.txt", "alumno.txt"}) {
    std::string t = leer(dir + "/out/ayudante_corregir/" + f);
    EXPECT_NE(t.find("NOT JUDGED "), std::string::npos) << f << ":\n" << t;
    EXPECT_EQ(t.find("\nFAIL "), std::string::npos) << f << ":\n" << t;
    EXPECT_EQ(t.find("\nPASS "), std::string::npos) << f << ":\n" << t;
  }
  std::string junit = leer(dir + "/out/ayudante_corregir/junit.xml");
  EXPECT_NE(junit.find("failures=\"0\""), std::string::npos) << junit;
  EXPECT_EQ(junit.find("<failure"), std::string::npos) << junit;
  EXPECT_NE(junit.find("<skipped"), std::string::npos) << junit;
}

TEST(Programa, ElQueCuelgaSeParaAlFinalDelEscenario) {
  std::string dir = carpeta_nueva("cuelga");
  escribir(dir + "/e.toml",
           "[programa]\nduracion=1\n[[espera]]\nnombre='apagado'\ntipo='apagado_final'\n");
  Salida s = correr_corregir(dir, std::string("e.toml -o out -- '") + AYUDANTE + "' cuelga solo",
                             30);
  EXPECT_EQ(s.codigo, 0) << s.texto;  // still running at the end is no fault by itself
  EXPECT_NE(leer(dir + "/out/ayudante_corregir/veredicto.txt").find("stopped"), std::string::npos);
  EXPECT_EQ(contar_ayudantes(std::string("cuelga") + '\0' + "solo"), 0);
}

}  // namespace
