// SPDX-License-Identifier: MIT
// The io library maps no TLS library until a tls:// board is opened: libio.so does not
// link one, a program on the simulated board or on unix: never maps one, and tls:// loads
// the module beside libio.so and drives the board. Without a usable module tls:// is a
// board that is not there, said in one line, never a crash.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "apoyo_red.h"
#include "apoyo_tablero.h"
#include "tablero.h"

namespace {

std::string salida_de(const std::string& orden) {
  std::string s;
  FILE* f = popen(orden.c_str(), "r");
  if (!f) return s;
  char b[4096];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  pclose(f);
  return s;
}

// mapas_tls on libio at `libio`, writing `valor`, with IO_BOARD `destino` ("" : none).
Resultado correr_mapas(const std::string& libio, const std::string& destino, int valor,
                       const std::vector<std::string>& mas = {}) {
  std::vector<std::string> entorno = {"LANG", "LANGUAGE", "LC_ALL", "LD_LIBRARY_PATH",
                                      "IO_BOARD_TOKEN_FILE"};
  entorno.push_back(destino.empty() ? std::string("IO_BOARD") : "IO_BOARD=" + destino);
  entorno.insert(entorno.end(), mas.begin(), mas.end());
  return correr_todo({MAPAS, libio, std::to_string(valor)}, entorno);
}

TEST(CargaTls, LibioNoEnlazaNingunaBibliotecaTls) {
  std::string d = salida_de(std::string("readelf -d '") + LIBIO + "'");
  ASSERT_NE(d.find("(NEEDED)"), std::string::npos) << d;  // readelf read it
  EXPECT_EQ(d.find("libssl"), std::string::npos) << d;
  EXPECT_EQ(d.find("libcrypto"), std::string::npos) << d;
  std::string m = salida_de(std::string("readelf -d '") + MODULO_TLS + "'");
  EXPECT_NE(m.find("libssl"), std::string::npos) << m;  // the module is where it went
}

TEST(CargaTls, SoloTlsCargaUnaBibliotecaTls) {
  // The simulated board.
  tablero_para_prueba();
  Resultado r = correr_mapas(LIBIO, "", 0x21);
  ASSERT_EQ(r.codigo, 0) << r.salida;
  EXPECT_NE(r.salida.find("before: no\nloaded: no\nread: 33\nafter: no\n"), std::string::npos)
      << r.salida;

  // A board server on a Unix socket.
  tablero_para_prueba();
  std::string sock = carpeta_temporal() + "/tablero.sock";
  Proceso servir = lanzar_todo({HERRAMIENTA, "--file", ruta_tablero_prueba(), "servir", "--socket",
                                sock},
                               {"IO_BOARD"});
  for (int i = 0; i < 100 && access(sock.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  r = correr_mapas(LIBIO, "unix:" + sock, 0x22);
  kill(servir.pid, SIGTERM);
  esperar(servir);
  ASSERT_EQ(r.codigo, 0) << r.salida;
  EXPECT_NE(r.salida.find("before: no\nloaded: no\nread: 34\nafter: no\n"), std::string::npos)
      << r.salida;

  // The network server: the module is loaded at the first access, and it drives.
  tablero_para_prueba();
  ServidorRed srv;
  ASSERT_TRUE(arrancar_servidor(srv)) << srv.lineas;
  std::string destino = "tls://127.0.0.1:" + std::to_string(srv.puerto);
  r = correr_mapas(LIBIO, destino, 0x24,
                   {"IO_BOARD_TOKEN=" + srv.codigo, "XDG_CONFIG_HOME=" + carpeta_temporal()});
  EXPECT_EQ(r.codigo, 0) << r.salida;
  EXPECT_NE(r.salida.find("before: no\nloaded: no\nread: 36\nafter: yes\n"), std::string::npos)
      << r.salida;
  EXPECT_EQ(r.salida.find("not there"), std::string::npos) << r.salida;
  parar_servidor(srv);
}

// libio.so in a folder of its own, with no module beside it or a file that is not one:
// one line names the module and why, the board is absent, the program ends as it should.
TEST(CargaTls, SinModuloUsableTlsEsUnaTablaAusente) {
  tablero_para_prueba();
  ServidorRed srv;
  ASSERT_TRUE(arrancar_servidor(srv)) << srv.lineas;
  std::string destino = "tls://127.0.0.1:" + std::to_string(srv.puerto);
  struct Caso {
    const char* nombre;
    const char* contenido;  // of libio_tls.so beside libio.so; null: none there
    const char* linea;
  } casos[] = {
      {"missing", nullptr, "io: libio_tls.so not found in "},
      {"not a library", "not a library\n",
       "/libio_tls.so not loaded: not a shared library (no ELF header)"},
  };
  for (const Caso& k : casos) {
    std::string carpeta = carpeta_temporal();
    std::string libio = carpeta + "/libio.so";
    ASSERT_EQ(std::system(("cp '" + std::string(LIBIO) + "' '" + libio + "'").c_str()), 0);
    if (k.contenido) {
      std::FILE* f = std::fopen((carpeta + "/libio_tls.so").c_str(), "w");
      std::fputs(k.contenido, f);
      std::fclose(f);
    }
    uint32_t antes = tablero_ultimo_orden();
    Resultado r = correr_mapas(libio, destino, 0x24,
                               {"IO_BOARD_TOKEN=" + srv.codigo, "XDG_CONFIG_HOME=" + carpeta});
    EXPECT_EQ(r.codigo, 0) << k.nombre << ": " << r.salida;
    EXPECT_NE(r.salida.find(k.linea), std::string::npos) << k.nombre << ": " << r.salida;
    EXPECT_NE(r.salida.find("io: the board at " + destino +
                            " cannot be reached: the TLS transport libio_tls.so cannot be loaded"),
              std::string::npos)
        << k.nombre << ": " << r.salida;
    EXPECT_NE(r.salida.find("running as a board that is not there"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("read: 255\nafter: no\n"), std::string::npos)
        << k.nombre << ": " << r.salida;
    EXPECT_EQ(tablero_ultimo_orden(), antes) << k.nombre;  // the server's board untouched
  }
  parar_servidor(srv);
}

}  // namespace
