// SPDX-License-Identifier: MIT
// The command line as a teacher uses it: a class folder of five submissions (C, Python,
// executable, nothing, a hang) run in parallel into one table; scenario errors refused
// before anything runs; an output folder that is not ours left alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "apoyo_corregir.h"

namespace fs = std::filesystem;

namespace {

// A two-second pulse sits inside 1.7 to 2.5 s, with room for a slow start or stop. The exit limit
// equals the run's duration, so a program that has to be stopped at the end fails "sale".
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

// The mode is set after writing because a new file from `escribir` carries no execute permission,
// and a `run` script is started as a program.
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
  EXPECT_NE(csv.find("ben,PASS,PASS,PASS,PASS"), std::string::npos)
      << csv << leer(dir + "/out/ben/errores.txt");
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
  escribir(dir + "/e.toml",
           "[tablero]\nmodelo = 1\n[[espera]]\nnombre = 'x'\ntipo = 'apagado_final'\n");
  Salida s = correr_corregir(dir, std::string("e.toml -o out -- '") + AYUDANTE + "' motor 0");
  EXPECT_EQ(s.codigo, 2);
  EXPECT_NE(s.texto.find("e.toml:2: tablero.modelo: expected true or false"), std::string::npos)
      << s.texto;
  EXPECT_FALSE(fs::exists(dir + "/out"));
  escribir(dir + "/f.toml", "[[espera]]\nnombre = 'x'\ntipo = 'apagado_final'\n");
  s = correr_corregir(dir, "f.toml -o out");
  EXPECT_EQ(s.codigo, 2);
  EXPECT_NE(s.texto.find("f.toml:1: programa.comando: missing"), std::string::npos) << s.texto;
  EXPECT_FALSE(fs::exists(dir + "/out"));
}

// Where no sandbox can be made, nothing untrusted runs unless the teacher says so.
TEST(Linea, SinAislamientoPosibleNoCorreNada) {
  std::string dir = carpeta_nueva("linea_sin_bwrap");
  escribir(dir + "/e.toml",
           "[programa]\nduracion = 1\n[[espera]]\nnombre = 'x'\ntipo = 'apagado_final'\n");
  Salida s = correr_corregir(dir, std::string("e.toml -o out -- '") + AYUDANTE + "' motor 0", 60,
                             "env PATH=/nonexistent");
  EXPECT_EQ(s.codigo, 2) << s.texto;
  EXPECT_NE(s.texto.find("cannot isolate the programs on this machine"), std::string::npos)
      << s.texto;
  EXPECT_NE(s.texto.find("--sin-aislar"), std::string::npos) << s.texto;
  EXPECT_FALSE(fs::exists(dir + "/out/ayudante_corregir"));
  s = correr_corregir(dir, std::string("e.toml -o out --sin-aislar -- '") + AYUDANTE + "' motor 0",
                      60, "env PATH=/nonexistent");
  EXPECT_EQ(s.codigo, 0) << s.texto;
  EXPECT_NE(leer(dir + "/out/ayudante_corregir/veredicto.txt").find("sandbox: none (--sin-aislar)"),
            std::string::npos);
}

// The checker's own failure is an ERROR with its reason, never a verdict on the student: as
// root, a program named by its path in a private folder cannot be shown to the run's user.
TEST(Linea, UnFalloDelAislamientoEsUnErrorConSuMotivo) {
  if (getuid() != 0) GTEST_SKIP() << "the run's own user exists only when the checker is root";
  std::string dir = carpeta_nueva("linea_privada");
  escribir(dir + "/e.toml",
           "[programa]\nduracion = 1\n[[espera]]\nnombre = 'x'\ntipo = 'apagado_final'\n");
  // The checker itself installed in a private folder: its own folder, bound into the
  // sandbox, is out of the run's user's reach, and bwrap says so.
  fs::create_directories(dir + "/privada");
  std::string propia = fs::path(CORREGIR).parent_path().string();
  for (const char* p : {"corregir", "corregir-arranque"})
    fs::copy_file(propia + "/" + p, dir + "/privada/" + p);
  fs::copy_file(AYUDANTE, dir + "/privada/run");
  ASSERT_EQ(chmod((dir + "/privada").c_str(), 0700), 0);
  Salida s;
  std::string orden = "cd '" + dir + "' && '" + dir + "/privada/corregir' e.toml -o out -- '" +
                      dir + "/privada/run' motor 0 > salida.txt 2>&1";
  int st = std::system(orden.c_str());
  s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  s.texto = leer(dir + "/salida.txt");
  EXPECT_EQ(s.codigo, 3) << s.texto;
  auto v = resultados(dir + "/out", "run");
  ASSERT_EQ(v.size(), 2u) << s.texto;
  EXPECT_NE(v[0][3].find("not judged: the sandbox could not start the program: bwrap:"),
            std::string::npos)
      << v[0][3];
  EXPECT_EQ(leer(dir + "/out/run/fila.txt").substr(0, 1), "3");
}

TEST(Linea, UnaCarpetaDeSalidaAjenaNoSeToca) {
  std::string dir = carpeta_nueva("linea_ajena");
  escribir(dir + "/e.toml",
           "[programa]\nduracion = 1\n[[espera]]\nnombre = 'x'\ntipo = 'apagado_final'\n");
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

// Points are set for one expectation only, yet the rows below have a maximum of 3, so 1 comes from
// outside that `puntos = 2`. The hidden expectation is judged like the other and left out only of
// the student's own report.
const char* const CON_PUNTOS = R"([programa]
duracion = 3.0
[[espera]]
nombre = "sale"
tipo = "sale"
antes = 3.0
puntos = 2
[[espera]]
nombre = "oculta"
tipo = "apagado_final"
visible = false
)";

std::string ayudante(const std::string& que) {
  return std::string("#!/bin/sh\nexec '") + AYUDANTE + "' " + que + "\n";
}

// Names that are the checker's own, re-runs into the same folder, points, hidden results,
// the record of what judged, the learning platform's CSV, and a table that cannot be written.
TEST(Clase, LaTablaSeMezclaYNadaChoca) {
  std::string dir = carpeta_nueva("clase_mezcla");
  escribir(dir + "/e.toml", CON_PUNTOS);
  for (const char* a : {"uno/clase.csv", "uno/bea", "dos/bea"})
    fs::create_directories(dir + "/" + a);
  ejecutable(dir + "/uno/clase.csv/run", ayudante("motor 0.2"));
  ejecutable(dir + "/uno/bea/run", ayudante("sale 3"));
  ejecutable(dir + "/dos/bea/run", ayudante("motor 0.2"));
  Salida s = correr_corregir(dir, "e.toml --clase uno -o out -j 2");
  EXPECT_EQ(s.codigo, 1) << s.texto;
  std::string csv = leer(dir + "/out/clase.csv");
  EXPECT_NE(csv.find("\nclase.csv,PASS,PASS,PASS,PASS,3,3,clase.csv.alumno/linea.png\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\nbea,FAIL,FAIL,FAIL,FAIL,0,3,"), std::string::npos) << csv;
  EXPECT_NE(leer(dir + "/out/notas.csv").find("\nbea,0,3,0.00\n"), std::string::npos)
      << leer(dir + "/out/notas.csv");
  std::string alumno = leer(dir + "/out/bea/alumno.txt");
  EXPECT_EQ(alumno.find("oculta"), std::string::npos) << alumno;
  EXPECT_EQ(alumno.find(dir), std::string::npos) << alumno;
  EXPECT_NE(alumno.find("1 more results the teacher keeps hidden"), std::string::npos) << alumno;
  EXPECT_NE(alumno.find("points: 0 / 3"), std::string::npos) << alumno;
  std::string veredicto = leer(dir + "/out/bea/veredicto.txt");
  size_t h = veredicto.find("sha256:");
  ASSERT_NE(h, std::string::npos) << veredicto;
  std::string huella = veredicto.substr(h + 7, 64);
  EXPECT_EQ(huella.find_first_not_of("0123456789abcdef"), std::string::npos) << veredicto;
  EXPECT_EQ(veredicto.compare(h + 7 + 64, 9, "; date 20"), 0) << veredicto;
  std::string junit = leer(dir + "/out/bea/junit.xml");
  EXPECT_NE(junit.find("<property name=\"registro\" value=\"corregir "), std::string::npos)
      << junit;
  EXPECT_NE(junit.find("<property name=\"puntos\" value=\"0 / 3\"/>"), std::string::npos) << junit;

  // bea again, now right: her row is replaced, the other kept.
  s = correr_corregir(dir, "e.toml --clase dos -o out");
  EXPECT_EQ(s.codigo, 0) << s.texto;
  csv = leer(dir + "/out/clase.csv");
  EXPECT_NE(csv.find("\nbea,PASS,PASS,PASS,PASS,3,3,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nclase.csv,PASS"), std::string::npos) << csv;
  EXPECT_EQ(leer(dir + "/out/notas.csv"),
            "alumno,puntos,maximo,nota\nbea,3,3,10.00\nclase.csv,3,3,10.00\n");

  // A table that cannot be put in its place is exit 3, not a quiet success.
  fs::remove(dir + "/out/notas.csv");
  fs::create_directories(dir + "/out/notas.csv/x");
  s = correr_corregir(dir, "e.toml --clase dos -o out");
  EXPECT_EQ(s.codigo, 3) << s.texto;
}

// The table is written as runs finish: a checker killed outright leaves the rows done.
TEST(Clase, UnSigkillDejaLaTablaDeLoHecho) {
  std::string dir = carpeta_nueva("clase_sigkill");
  escribir(dir + "/e.toml",
           "[programa]\nduracion = 30\n[[espera]]\nnombre = 'sale'\ntipo = 'sale'\nantes = 30\n");
  for (const char* a : {"ana", "ben", "lento"}) fs::create_directories(dir + "/alumnos/" + a);
  ejecutable(dir + "/alumnos/ana/run", ayudante("motor 0.1"));
  ejecutable(dir + "/alumnos/ben/run", ayudante("motor 0.1"));
  ejecutable(dir + "/alumnos/lento/run", ayudante("motor 25"));
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) == 0)
      execl(CORREGIR, CORREGIR, "e.toml", "--clase", "alumnos", "-o", "out", "-j", "3", nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  std::string csv;
  for (int i = 0; i < 400; ++i) {
    csv = leer(dir + "/out/clase.csv");
    if (csv.find("\nana,") != std::string::npos && csv.find("\nben,") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_NE(csv.find("\nana,PASS"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nben,PASS"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("lento"), std::string::npos) << csv;
  // Its worker, told by the kernel, stops its run and still leaves its results.
  for (int i = 0; i < 400 && leer(dir + "/out/lento/fila.txt").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(leer(dir + "/out/lento/fila.txt").empty());
}

// Ctrl+C grades nobody who was not judged: the runs cut short and the one never started each
// have a row, "NOT JUDGED", with no mark in notas.csv (never 0), and the summary counts them.
TEST(Clase, UnCtrlCNoCalificaALosNoJuzgados) {
  std::string dir = carpeta_nueva("clase_ctrl_c");
  escribir(dir + "/e.toml",
           "[programa]\nduracion = 30\n[[espera]]\nnombre = 'sale'\ntipo = 'sale'\nantes = "
           "30\npuntos = 2\n");
  for (const char* a : {"ana", "lento1", "lento2", "lento3"})
    fs::create_directories(dir + "/alumnos/" + a);
  ejecutable(dir + "/alumnos/ana/run", ayudante("motor 0.1"));
  for (const char* a : {"lento1", "lento2", "lento3"})
    ejecutable(dir + "/alumnos/" + a + "/run", ayudante("motor 25"));
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) == 0)
      execl(CORREGIR, CORREGIR, "e.toml", "--clase", "alumnos", "-o", "out", "-j", "2", nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // ana done, lento1 and lento2 under way (their boards made), lento3 waiting.
  for (int i = 0; i < 600; ++i) {
    if (leer(dir + "/out/clase.csv").find("\nana,PASS") != std::string::npos &&
        fs::exists(dir + "/out/lento2/tablero/tablero"))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGINT);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 130) << st;
  std::string csv = leer(dir + "/out/clase.csv"), notas = leer(dir + "/out/notas.csv");
  EXPECT_NE(csv.find("\nana,PASS,PASS,PASS,2,2,"), std::string::npos) << csv;
  EXPECT_NE(notas.find("\nana,2,2,10.00\n"), std::string::npos) << notas;
  for (const char* a : {"lento1", "lento2", "lento3"}) {
    EXPECT_NE(csv.find(std::string("\n") + a + ",NOT JUDGED,-,-,,2,"), std::string::npos)
        << a << "\n"
        << csv;
    EXPECT_NE(notas.find(std::string("\n") + a + ",,2,\n"), std::string::npos) << a << "\n"
                                                                               << notas;
    EXPECT_NE(leer(dir + "/out/" + a + "/veredicto.txt").find("verdict: not judged"),
              std::string::npos)
        << a;
  }
  EXPECT_NE(leer(dir + "/out/clase.html").find("1 / 4 PASS, 3 not judged"), std::string::npos)
      << leer(dir + "/out/clase.html");
}

// A full disk loses nobody's results: three runs each write 52 MiB (under their own 64)
// beside five honest ones into a 100 MiB file system (a tmpfs in a mount namespace of this
// test's own): fewer run at once, each keeps a share of its folder, every row is there.
TEST(Clase, UnDiscoLlenoNoPierdeResultados) {
  if (getuid() != 0)
    GTEST_SKIP() << "mounting the small file system needs root (in a namespace of the test's own)";
  if (std::system("unshare --mount --propagation private true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace";
  std::string dir = carpeta_nueva("clase_disco_lleno");
  escribir(dir + "/e.toml",
           "[programa]\nduracion = 10\n[[espera]]\nnombre = 'sale'\ntipo = 'sale'\nantes = 10\n");
  // 13 files just under the 4 MiB a file may have.
  const char* escritor =
      "for i in range(13):\n    with open('relleno%d' % i, 'wb') as f:\n        f.write(b'x' * ((4 "
      "<< 20) - 1))\n";
  for (int i = 1; i <= 3; ++i) {
    fs::create_directories(dir + "/alumnos/escribe" + std::to_string(i));
    escribir(dir + "/alumnos/escribe" + std::to_string(i) + "/main.py", escritor);
  }
  for (int i = 1; i <= 5; ++i) {
    fs::create_directories(dir + "/alumnos/honesto" + std::to_string(i));
    ejecutable(dir + "/alumnos/honesto" + std::to_string(i) + "/run", ayudante("motor 0.2"));
  }
  fs::create_directories(dir + "/out");
  fs::create_directories(dir + "/copia");
  // The results are read from a copy made in the namespace, before its file system goes.
  Salida s = correr_corregir(
      dir, "e.toml --clase alumnos -o out -j 8", 120,
      "unshare --mount --propagation private sh -c 'mount -t tmpfs -o size=100m corregir-lleno out "
      "&& \"$0\" \"$@\"; c=$?; df -k out | tail -n 1; cp -a out/. copia/; exit $c'");
  EXPECT_EQ(s.codigo, 0) << s.texto;
  EXPECT_NE(s.texto.find("runs at once, not 8"), std::string::npos) << s.texto;
  std::string csv = leer(dir + "/copia/clase.csv"), notas = leer(dir + "/copia/notas.csv");
  for (const char* a : {"escribe1", "escribe2", "escribe3", "honesto1", "honesto2", "honesto3",
                        "honesto4", "honesto5"}) {
    EXPECT_NE(csv.find(std::string("\n") + a + ",PASS,PASS,PASS,1,1,"), std::string::npos)
        << a << "\n"
        << csv << s.texto;
    EXPECT_NE(notas.find(std::string("\n") + a + ",1,1,10.00\n"), std::string::npos) << a << "\n"
                                                                                     << notas;
  }
  EXPECT_NE(leer(dir + "/copia/escribe1/veredicto.txt").find("its folder is kept in part"),
            std::string::npos)
      << leer(dir + "/copia/escribe1/veredicto.txt");
  EXPECT_FALSE(fs::exists(dir + "/copia/.reserva"));
}

}  // namespace
