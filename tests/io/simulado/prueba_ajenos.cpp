// SPDX-License-Identifier: MIT
// Hostile board files against every program that attaches: the board tool, the panel
// (its path before any display is opened), and a client of primitivas_talda. A file that
// is not a board of ours is refused with its name on standard error and left byte for
// byte; a board of ours, however damaged, is used and nothing undefined happens.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>

#include "apoyo_tablero.h"
#include "estado_tablero.h"

namespace {

// Runs a table of programs against two kinds of board file and checks exit code, output and what
// remains on disk. The first test feeds them files that must be refused and left unchanged; the
// second makes a real board for each pairing, damages it through a memory mapping and expects the
// program to cope. Both launch the programs as child processes with the file's path in IO_SIM_FILE
// and DISPLAY removed. While preparing boards the test process moves off its own board, and it
// attaches to it again afterwards.
struct Programa {
  const char* nombre;
  std::function<std::vector<std::string>(const std::string&)> orden;
  std::vector<int> codigos_si_ajeno;  // exit codes it may give on a file it refuses
  // A negative value keeps the program out of the damage test.
  int codigo_si_propio;
};

// The panel and the client are listed only when the build defines their paths. The client gets no
// path argument, so IO_SIM_FILE is its only pointer to the file, and it is expected to exit 0 even
// when the board is refused.
std::vector<Programa> programas() {
  std::vector<Programa> v = {
      {"tablero get",
       [](const std::string& f) {
         return std::vector<std::string>{HERRAMIENTA, "--file", f, "get", "outputs"};
       },
       {1},
       0},
      {"tablero show",
       [](const std::string& f) {
         return std::vector<std::string>{HERRAMIENTA, "--file", f};
       },
       {1},
       0},
      {"tablero bad verb",
       [](const std::string& f) {
         // An unknown verb gives 2 whether or not the file is a board.
         return std::vector<std::string>{HERRAMIENTA, "--file", f, "bogus"};
       },
       {2},
       2},
      {"tablero bad argument",
       [](const std::string& f) {
         // On a refused file either complaint may win: 1 for the file or 2 for the argument.
         return std::vector<std::string>{HERRAMIENTA, "--file", f, "get", "bogus"};
       },
       {1, 2},
       2},
#ifdef PANEL
      {"panel_tablero",
       [](const std::string& f) {
         return std::vector<std::string>{PANEL, f};
       },
       {1},
       -2},
#endif
#ifdef CLIENTE
      {"primitivas client",
       [](const std::string&) { return std::vector<std::string>{CLIENTE}; },
       {0},
       0},
#endif
  };
  return v;
}

// Replaces whatever the path held. The inner scope closes the stream, flushing the bytes before
// the mode is set, and chmod gives the exact mode whatever the umask.
void escribir_archivo(const std::string& ruta, const std::string& bytes, mode_t modo) {
  {
    std::ofstream f(ruta, std::ios::binary);
    f << bytes;
  }
  chmod(ruta.c_str(), modo);
}

// Gives 0 when the file is missing, so a deleted file also fails a comparison with 0644.
mode_t permisos(const std::string& ruta) {
  struct stat st;
  return stat(ruta.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(Ajenos, UnArchivoQueNoEsUnTableroNoSeTocaEnNingunPrograma) {
  const size_t tam = sizeof(EstadoTablero);
  std::string nuestro_sin_magia, nuestro_con_otra_cabecera;
  {
    std::string c = carpeta_temporal() + "/real";
    ASSERT_TRUE(tablero_abrir(c.c_str()));
    // The board is closed before its bytes are read, and the two altered copies are made in memory
    // only.
    tablero_cerrar();
    nuestro_sin_magia = contenido(c);
    nuestro_con_otra_cabecera = nuestro_sin_magia;
    nuestro_sin_magia[0] ^= 0x01;           // a board in all but its magic
    nuestro_con_otra_cabecera[40] ^= 0x01;  // in all but one byte of its header's padding
    tablero_abrir(ruta_tablero_prueba());
  }
  struct Clase {
    const char* nombre;
    std::string bytes;
  } clases[] = {
      {"empty", ""},
      {"notes", "shopping: bread, milk\n"},
      {"our size, zeros", std::string(tam, '\0')},
      {"our size, garbage", std::string(tam, static_cast<char>(0xC3))},
      {"a board without its magic", nuestro_sin_magia},
      {"a board whose header does not check", nuestro_con_otra_cabecera},
      {"our magic, then notes", "IOTB minutes\n"},
      {"our magic, then garbage of our size",
       "IOTB" + std::string(tam - 4, static_cast<char>(0x5A))},
      {"larger", std::string(tam * 2, 'x')},
  };
  // This folder holds nothing but notes.txt, which the entry count at the end of each round relies
  // on.
  std::string carpeta = carpeta_temporal();
  for (const Programa& p : programas())
    for (const Clase& c : clases) {
      std::string ruta = carpeta + "/notes.txt";
      escribir_archivo(ruta, c.bytes, 0644);
      // Standard error is merged into the output because the refusal message is looked for there.
      Resultado r = correr(p.orden(ruta), {"IO_SIM_FILE=" + ruta, "DISPLAY"}, true);
      std::string que = std::string(p.nombre) + " on " + c.nombre;
      bool codigo_bueno = false;
      for (int k : p.codigos_si_ajeno) codigo_bueno = codigo_bueno || r.codigo == k;
      EXPECT_TRUE(codigo_bueno) << que << ": exit " << r.codigo << "\n" << r.salida;
      EXPECT_TRUE(contenido(ruta) == c.bytes) << que << ": the file was changed";
      EXPECT_EQ(permisos(ruta), 0644u) << que;
      // Exit 2 means the arguments were rejected, possibly before the file was looked at, so no
      // refusal message is demanded.
      if (r.codigo != 2) {
        EXPECT_NE(r.salida.find(ruta + " is not a board file"), std::string::npos) << que << "\n"
                                                                                   << r.salida;
      }
      // Exactly one entry may remain, so a temporary or replacement file left beside the original
      // fails here.
      EXPECT_EQ(system(("test $(ls '" + carpeta + "' | wc -l) -eq 1").c_str()), 0)
          << que << ": a file was left";
    }
}

// Damage to a board of ours: fields set to what no board writes, a garbage lock, a file
// cut short. Every program goes through without undefined behaviour (the sanitizer
// builds abort on it) and the board works afterwards.
TEST(Ajenos, UnTableroNuestroDanadoSeUsaSinComportamientoIndefinido) {
  // One way to damage a mapped board; `cortar` also truncates the file once `hacer` has run.
  struct Dano {
    const char* nombre;
    std::function<void(EstadoTablero*)> hacer;
    bool cortar;
  } danos[] = {
      {"axes and clocks",
       [](EstadoTablero* e) {
         e->modelo_activo = 7;
         e->salidas = 0x05;
         e->pos[0] = INT64_MAX;
         e->pos[1] = INT64_MIN;
         e->pos[2] = -1;
         // With the last time at INT64_MIN, a plain signed subtraction from any clock value of
         // zero or more overflows.
         e->ultimo_ns = INT64_MIN;
       },
       false},
      {"manual clock at its end",
       [](EstadoTablero* e) {
         // The elapsed time here would be INT64_MAX - (INT64_MIN + 5), nearly twice what a signed
         // 64-bit value can hold.
         e->reloj_manual = 1;
         e->reloj_manual_ns = INT64_MAX;
         e->ultimo_ns = INT64_MIN + 5;
         e->salidas = 0x2A;
       },
       false},
      {"forced status and trace counters",
       [](EstadoTablero* e) {
         for (int16_t& f : e->estado_forzado) f = 12345;
         e->control = 0xFF;
         e->orden = 77;
         // This mark lies far above the order number: 77 - 0xFFFFFFF0 is negative, or wraps to 93
         // in unsigned 32-bit arithmetic.
         e->orden_limpieza = 0xFFFFFFF0u;
         for (AccesoPuerto& a : e->traza) a.orden = 0xDEADBEEF;
       },
       false},
      {"runs, change log and clock offset",
       [](EstadoTablero* e) {
         e->reloj_manual = 1;
         // Adding the offset set below to this clock would pass INT64_MAX.
         e->reloj_manual_ns = INT64_MAX - 3;
         e->desfase_manual = INT64_MAX;
         e->rachas_apagadas = 9;
         for (uint32_t i = 0; i < TABLERO_RACHAS; ++i) {
           RachaProceso& r = e->rachas[i];
           r.pid = 0x7FFFFFF0u + i;
           // The first run has a small period with a phase equal to it, just past 0 to 3; the
           // others have both values near the 32-bit limit.
           r.periodo = i == 0 ? 4 : 0xFFFFFFFFu;
           r.fase = i == 0 ? 4 : 0xFFFFFFF0u;
           r.veces = UINT32_MAX;
           memset(r.patron, 0xFF, sizeof r.patron);
           // Filling the whole name leaves no terminating zero, so a reader has to stop at the
           // array's size.
           memset(r.proceso, 'x', sizeof r.proceso);
         }
         e->cambio_numero = 5;
         e->cambio_limpieza = 0xFFFFFFFFu;
         memset(e->cambio_ultimo.proceso, 'y', sizeof e->cambio_ultimo.proceso);
         // The run flag is kept while all 24 low bits are set, giving 16777215 there, alongside
         // the largest 32-bit count.
         e->curso = CURSO_RACHA | 0x00FFFFFFu;
         e->curso_n = 0xFFFFFFFFu;
       },
       false},
      {"garbage lock",
       [](EstadoTablero* e) { memset(static_cast<void*>(&e->cerrojo), 0xAB, sizeof e->cerrojo); },
       false},
      {"cut short", [](EstadoTablero*) {}, true},
  };
  std::string carpeta = carpeta_temporal();
  for (const Programa& p : programas()) {
    if (p.codigo_si_propio < 0) continue;  // the panel needs a display past the attach
    for (const Dano& d : danos) {
      std::string ruta = carpeta + "/board";
      // Each pairing starts from a new board, so damage from one round does not carry into the
      // next.
      unlink(ruta.c_str());
      ASSERT_TRUE(tablero_abrir(ruta.c_str()));
      tablero_cerrar();
      int fd = open(ruta.c_str(), O_RDWR);
      // A shared mapping puts the damage in the file itself, where the child process will find it.
      void* m = mmap(nullptr, sizeof(EstadoTablero), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ASSERT_NE(m, MAP_FAILED);
      d.hacer(static_cast<EstadoTablero*>(m));
      // Unmapping comes before the cut, as touching mapped pages beyond a file's new end raises
      // SIGBUS.
      munmap(m, sizeof(EstadoTablero));
      if (d.cortar) {
        // The first 4096 bytes survive, so the header is still ours and only the size is wrong.
        ASSERT_EQ(ftruncate(fd, 4096), 0);
      }
      close(fd);
      std::string que = std::string(p.nombre) + " on " + d.nombre;
      Resultado r = correr(p.orden(ruta), {"IO_SIM_FILE=" + ruta, "DISPLAY"}, true);
      // A child killed by a signal reports -1, so a crash fails this check too.
      EXPECT_EQ(r.codigo, p.codigo_si_propio) << que << "\n" << r.salida;
      // This is the text the undefined behaviour sanitizer prints, which catches a build that
      // reports and carries on.
      EXPECT_EQ(r.salida.find("runtime error"), std::string::npos) << que << "\n" << r.salida;
      // A second, separate process then reads the same file, showing that the board still works
      // after the damage and the first program.
      Resultado despues = correr({HERRAMIENTA, "--file", ruta, "get", "axes"}, {}, true);
      EXPECT_EQ(despues.codigo, 0) << que << "\n" << despues.salida;
      EXPECT_EQ(despues.salida.find("runtime error"), std::string::npos) << que << "\n"
                                                                         << despues.salida;
    }
  }
  tablero_abrir(ruta_tablero_prueba());
}

}  // namespace
