// SPDX-License-Identifier: MIT
// `tablero probe DEVICE` on terminals that are not the bridge: one that says nothing, one
// that sends garbage, one that sends protocol frames that are not an announcement. It says
// what it found and writes nothing to any of them.
#include <fcntl.h>
#include <limits.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "apoyo_tablero.h"
#include "protocolo_flujo.h"

namespace {

struct Terminal {
  int maestro = -1;
  std::string esclavo;
  Terminal() {
    int s;
    char nombre[128];
    if (openpty(&maestro, &s, nombre, nullptr, nullptr) != 0) return;
    termios t;
    tcgetattr(s, &t);
    cfmakeraw(&t);  // no echo of what the peer sends, before anyone opens it
    tcsetattr(s, TCSANOW, &t);
    close(s);
    esclavo = nombre;
    fcntl(maestro, F_SETFL, fcntl(maestro, F_GETFL) | O_NONBLOCK);
  }
  ~Terminal() {
    if (maestro >= 0) close(maestro);
  }
  // What the tool wrote to the device.
  std::string escrito() {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(maestro, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
};

struct Caso {
  const char* nombre;
  std::vector<uint8_t> bytes;  // sent over and over while the tool looks; empty: nothing
  const char* dice;
};

TEST(SondeoAjeno, NadaSeEscribeAUnDispositivoQueNoEsElPuente) {
  uint8_t valor[FLUJO_MAX_TRAMA];
  const uint8_t datos[2] = {1, 0x78};
  int n = flujo_armar(valor, FLUJO_VALOR, datos, 2);
  std::vector<uint8_t> otro_magico = {0xA5, 0x01, 0x0C, 'N', 'O', 'P', 'E', 1,
                                      0,    3,    23,   48,  1,   2,   1};
  {
    uint8_t crc = 0;
    for (size_t i = 1; i < otro_magico.size(); ++i) crc = flujo_crc8(crc, otro_magico[i]);
    otro_magico.push_back(crc);
  }
  const Caso casos[] = {
      {"silent", {}, "nothing came in 500 ms"},
      {"modem",
       {'A', 'T', '\r', '\n', 'O', 'K', '\r', '\n'},
       "bytes that are no board server's announcement"},
      {"frames", std::vector<uint8_t>(valor, valor + n), "a frame of type 0x12"},
      {"magic", otro_magico,
       "an announcement without the magic RUZI: not ours (a half-written or another "
       "firmware); flash the bridge again: ruzi-grabar-puente -p /dev/pts/"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Terminal t;
    ASSERT_FALSE(t.esclavo.empty());
    std::atomic<bool> fin{false};
    std::thread charla([&] {
      while (!fin && !c.bytes.empty()) {
        if (write(t.maestro, c.bytes.data(), c.bytes.size()) < 0) {
        }
        usleep(20000);
      }
    });
    Resultado r = correr({TABLERO, "probe", "--wait", "500", t.esclavo});
    fin = true;
    charla.join();
    EXPECT_EQ(r.codigo, 1) << r.salida;
    EXPECT_NE(r.salida.find(c.dice), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("nothing was written to it"), std::string::npos) << r.salida;
    EXPECT_EQ(t.escrito(), "");
  }
}

TEST(SondeoAjeno, UnDispositivoAbiertoPorOtroNoSeToca) {
  Terminal t;
  int mio = open(t.esclavo.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(mio, 0);
  Resultado r = correr_todo({TABLERO, "probe", "--wait", "500", t.esclavo});
  close(mio);
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.salida.find("open in another program"), std::string::npos) << r.salida;
  EXPECT_EQ(t.escrito(), "");
}

// `probe --free`: whether the device can be taken, reading and writing nothing. Held by
// another program it names it; without permission it names the group and the command.
TEST(SondeoAjeno, LibreDiceQuienTieneElDispositivoOQueGrupoFalta) {
  struct Caso {
    const char* nombre;
    bool abierto, sin_permiso;
    int codigo;
    std::string dice;
    bool cerrojo = false;  // a serial program's lock file names a live process (this one)
  } casos[] = {
      {"free", false, false, 0, "free: no other program holds it"},
      {"held", true, false, 1, "in use by another program (pid " + std::to_string(getpid()) + ", "},
      {"locked", false, false, 1,
       "in use by another program (pid " + std::to_string(getpid()) + ", ", true},
      {"no permission", false, true, 1,
       "no permission to open it: it belongs to group dialout; add yourself once with 'sudo "
       "adduser $USER dialout'"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Terminal t;
    ASSERT_FALSE(t.esclavo.empty());
    int mio = c.abierto ? open(t.esclavo.c_str(), O_RDWR | O_NOCTTY) : -1;
    std::vector<std::string> orden = {TABLERO, "probe", "--free", t.esclavo};
    if (c.sin_permiso) {
      if (getuid() != 0) continue;                    // only root can make an ordinary user here
      ASSERT_EQ(chown(t.esclavo.c_str(), 0, 20), 0);  // our own pty: root's, group dialout
      ASSERT_EQ(chmod(t.esclavo.c_str(), 0660), 0);
      orden.insert(orden.begin(),
                   {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    std::string cerrojos = carpeta_temporal();
    if (c.cerrojo) {
      char real[PATH_MAX];
      ASSERT_NE(realpath(t.esclavo.c_str(), real), nullptr);
      FILE* f = std::fopen((cerrojos + "/LCK.." + (std::strrchr(real, '/') + 1)).c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fprintf(f, "%10d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
    Resultado r = correr_todo(orden, {"IO_LOCK_DIR=" + cerrojos});
    if (mio >= 0) close(mio);
    EXPECT_EQ(r.codigo, c.codigo) << r.salida;
    EXPECT_NE(r.salida.find(c.dice), std::string::npos) << r.salida;
    EXPECT_EQ(t.escrito(), "");
  }
}

}  // namespace
