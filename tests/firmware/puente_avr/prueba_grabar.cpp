// SPDX-License-Identifier: MIT
// The flash script as a teacher meets it: on the simulated chip with a stock bootloader
// (optiboot, built from Debian's sources, 1 KiB boot section, BOOTRST) and the reset that
// a board's DTR line makes on open, it writes an empty chip, writes it again, and mends a
// write cut part-way; it refuses a port another program holds, a port it may not open and
// a port where no bootloader answers, within seconds and flashing nothing; and the lines
// float at the first open only, never at the opens after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "apoyo_tablero.h"

namespace {

using Reloj = std::chrono::steady_clock;
int64_t ms_desde(Reloj::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - t).count();
}

// banco_puente with the bootloader and the DTR line; what it prints is kept as it comes.
struct Banco {
  Proceso p{-1, -1};
  std::string enlace, visto;
  bool iniciar(bool con_firmware) {
    std::string carpeta = carpeta_temporal();
    enlace = carpeta + "/ttyPUENTE";
    std::vector<std::string> orden = {BANCO, "--arranque", OPTIBOOT, "--dtr", "--enlace", enlace};
    if (!con_firmware) orden.insert(orden.begin() + 1, "--sin-firmware");
    p = lanzar(orden, {"IO_SIM_FILE=" + carpeta + "/puente.tablero"});
    return leer_hasta("terminal ", 10000);
  }
  bool leer_hasta(const std::string& que, int64_t ms) {
    auto t0 = Reloj::now();
    while (visto.find(que) == std::string::npos && ms_desde(t0) < ms) {
      pollfd f{p.salida, POLLIN, 0};
      if (poll(&f, 1, 50) <= 0) continue;
      char buf[256];
      ssize_t n = read(p.salida, buf, sizeof buf);
      if (n <= 0) break;
      visto.append(buf, static_cast<size_t>(n));
    }
    return visto.find(que) != std::string::npos;
  }
  // The script, with avrdude's DTR toggle reaching the bench as its reset pin: an avrdude
  // first on PATH that preloads dtr_banco.c into the real one (only into it: the
  // script's other programs run as they are).
  std::vector<std::string> entorno() {
    std::string carpeta = carpeta_temporal();
    FILE* f = std::fopen((carpeta + "/avrdude").c_str(), "w");
    if (f) {
      std::fprintf(f, "#!/bin/sh\nLD_PRELOAD=%s exec %s \"$@\"\n", DTR_BANCO, AVRDUDE);
      std::fclose(f);
    }
    chmod((carpeta + "/avrdude").c_str(), 0755);
    const char* camino = std::getenv("PATH");
    return {"BANCO_PID=" + std::to_string(p.pid),
            "PATH=" + carpeta + ":" + (camino ? camino : "/usr/bin:/bin"),
            std::string("RUZI_BUILD=") + CONSTRUCCION};
  }
  ~Banco() {
    if (p.pid > 0) {
      kill(p.pid, SIGTERM);
      esperar(p);
    }
  }
};

Resultado grabar(Banco& b) {
  return correr_todo({"/bin/bash", GRABAR, "-p", b.enlace, "-f", HEX}, b.entorno());
}

Resultado sondear(const std::string& dispositivo) {
  return correr_todo({TABLERO, "probe", dispositivo});
}

TEST(GrabarPuente, UnCorteSeArreglaGrabandoOtraVezYSeRegraba) {
  Banco b;
  ASSERT_TRUE(b.iniciar(false));
  Resultado antes = sondear(b.enlace);
  EXPECT_EQ(antes.codigo, 1) << antes.salida;  // only a bootloader: silent

  // A write cut part-way (the cable pulled, ^C): the chip holds part of the firmware and
  // is not taken for the bridge; the next run of the script mends it.
  Resultado s;
  Proceso cortado = lanzar_todo({"/bin/bash", GRABAR, "-p", b.enlace, "-f", HEX}, b.entorno());
  std::string dicho;
  auto t1 = Reloj::now();
  while (dicho.find("writing") == std::string::npos && ms_desde(t1) < 10000) {
    pollfd f{cortado.salida, POLLIN, 0};
    if (poll(&f, 1, 20) <= 0) continue;
    char buf[256];
    ssize_t n = read(cortado.salida, buf, sizeof buf);
    if (n <= 0) break;
    dicho.append(buf, static_cast<size_t>(n));
  }
  ASSERT_NE(dicho.find("writing"), std::string::npos) << dicho;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the flash half written
  // avrdude, the script's child, killed first (by its pid), then the script.
  std::string hijos = contenido("/proc/" + std::to_string(cortado.pid) + "/task/" +
                                std::to_string(cortado.pid) + "/children");
  ASSERT_FALSE(hijos.empty());
  for (size_t i = 0; i < hijos.size();) {
    size_t fin = hijos.find(' ', i);
    if (fin == std::string::npos) fin = hijos.size();
    if (fin > i) kill(static_cast<pid_t>(std::stol(hijos.substr(i, fin - i))), SIGKILL);
    i = fin + 1;
  }
  kill(cortado.pid, SIGKILL);
  esperar(cortado);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the bootloader gives up
  s = sondear(b.enlace);
  Resultado r;
  EXPECT_EQ(s.codigo, 1) << s.salida;
  EXPECT_EQ(s.salida.find("the USB bridge"), std::string::npos) << s.salida;
  auto t0 = Reloj::now();
  r = grabar(b);
  int64_t tardo = ms_desde(t0);
  ASSERT_EQ(r.codigo, 0) << r.salida;
  EXPECT_NE(r.salida.find("bytes of flash verified"), std::string::npos) << r.salida;
  EXPECT_NE(r.salida.find("done: the bridge runs at " + b.enlace), std::string::npos) << r.salida;
  EXPECT_LT(tardo, 15000);
  s = sondear(b.enlace);
  EXPECT_EQ(s.codigo, 0) << s.salida;
  EXPECT_NE(s.salida.find("the USB bridge, protocol 1."), std::string::npos) << s.salida;

  r = grabar(b);  // over a running bridge
  ASSERT_EQ(r.codigo, 0) << r.salida;
  s = sondear(b.enlace);
  EXPECT_EQ(s.codigo, 0) << s.salida;
}

// The first open after plugging in resets the chip (its lines float while the bootloader
// waits); the io library and the probe leave DTR up when they close, so no later open
// does.
TEST(GrabarPuente, LasLineasFlotanSoloEnLaPrimeraApertura) {
  Banco b;
  ASSERT_TRUE(b.iniciar(true));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(b.visto.find("floated"), std::string::npos) << b.visto;
  for (int vez = 1; vez <= 3; ++vez) {
    SCOPED_TRACE(vez);
    Resultado r = correr_todo({COMPROBAR, "output", "1", "inputs"},
                              {"IO_BOARD=" + b.enlace, "LANGUAGE=en"});
    EXPECT_EQ(r.codigo, 0) << r.salida;
    if (vez == 1)
      EXPECT_NE(r.salida.find("the bridge at " + b.enlace + " started: outputs off"),
                std::string::npos)
          << r.salida;
    b.leer_hasta("floated 2", 500);
    EXPECT_NE(b.visto.find("floated 1"), std::string::npos) << b.visto;
    EXPECT_EQ(b.visto.find("floated 2"), std::string::npos) << "an open after the first floated "
                                                               "the lines:\n"
                                                            << b.visto;
  }
}

// What the script refuses, on terminals of our own: the chip is never flashed, and it
// gives up within seconds.
struct Terminal {
  int maestro = -1;
  std::string esclavo;
  Terminal() {
    int s;
    char nombre[128];
    if (openpty(&maestro, &s, nombre, nullptr, nullptr) != 0) return;
    termios t;
    tcgetattr(s, &t);
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
    close(s);
    esclavo = nombre;
    fcntl(maestro, F_SETFL, fcntl(maestro, F_GETFL) | O_NONBLOCK);
  }
  ~Terminal() {
    if (maestro >= 0) close(maestro);
  }
};

TEST(GrabarPuente, RechazaLoQueDebeEnSegundos) {
  enum Modo { TOMADO, SIN_PERMISO, CALLADO, ECO };
  struct Caso {
    const char* nombre;
    Modo modo;
    std::string dice;
  } casos[] = {
      {"held", TOMADO, "in use by another program (pid " + std::to_string(getpid()) + ", "},
      {"no permission", SIN_PERMISO,
       "no permission to open it: it belongs to group dialout; add yourself once with 'sudo "
       "adduser $USER dialout'"},
      {"silent", CALLADO, "no bootloader answered at "},
      {"echoing", ECO, "no bootloader answered at "},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    if (c.modo == SIN_PERMISO && getuid() != 0) continue;  // only root makes an ordinary user
    Terminal t;
    ASSERT_FALSE(t.esclavo.empty());
    int mio = c.modo == TOMADO ? open(t.esclavo.c_str(), O_RDWR | O_NOCTTY) : -1;
    std::atomic<bool> fin{false};
    std::string llegado;
    std::thread eco([&] {
      while (!fin) {
        char buf[256];
        ssize_t n = read(t.maestro, buf, sizeof buf);
        if (n > 0) {
          llegado.append(buf, static_cast<size_t>(n));
          if (c.modo == ECO && write(t.maestro, buf, static_cast<size_t>(n)) < 0) {
          }
        } else {
          usleep(5000);
        }
      }
    });
    std::vector<std::string> orden = {"/bin/bash", GRABAR, "-p", t.esclavo, "-f", HEX};
    if (c.modo == SIN_PERMISO) {
      ASSERT_EQ(chown(t.esclavo.c_str(), 0, 20), 0);  // our own pty: root's, group dialout
      ASSERT_EQ(chmod(t.esclavo.c_str(), 0660), 0);
      orden.insert(orden.begin(),
                   {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    auto t0 = Reloj::now();
    Resultado r = correr_todo(orden, {std::string("RUZI_BUILD=") + CONSTRUCCION});
    int64_t tardo = ms_desde(t0);
    fin = true;
    eco.join();
    if (mio >= 0) close(mio);
    EXPECT_EQ(r.codigo, 1) << r.salida;
    EXPECT_NE(r.salida.find(c.dice), std::string::npos) << r.salida;
    EXPECT_EQ(r.salida.find("writing"), std::string::npos) << r.salida;
    EXPECT_LT(tardo, 8000) << r.salida;
    // Held or closed to us: not a byte; elsewhere only avrdude's sync (STK_GET_SYNC, EOP).
    if (c.modo == TOMADO || c.modo == SIN_PERMISO) EXPECT_EQ(llegado, "");
    for (char ch : llegado) EXPECT_TRUE(ch == 0x30 || ch == 0x20) << static_cast<int>(ch);
  }
}

}  // namespace
