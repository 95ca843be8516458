// SPDX-License-Identifier: MIT
// Through the stream, the same board: the same client programs (every primitive, the
// three register sequences) on the simulated board directly and through `tablero servir`
// (IO_BOARD=unix:PATH) give the same output and the same trace, access for access.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <string>
#include <vector>

#include "apoyo_tablero.h"
#include "backend_simulado.h"
#include "servidor_fd.h"

namespace {

// One board file, prepared the same way each time: power-on, model and run compression
// off, inputs 1 and 3 active, fixed analog channels.
void preparar(const std::string& archivo) {
  const std::vector<std::vector<std::string>> pasos = {{"set", "model", "off"},
                                                       {"reset"},
                                                       {"set", "runs", "off"},
                                                       {"set", "inputs", "0x05"},
                                                       {"set", "analog", "1", "40"},
                                                       {"set", "analog", "2", "100"},
                                                       {"set", "analog", "3", "200"},
                                                       {"set", "analog", "4", "1"},
                                                       {"clear"}};
  for (const auto& paso : pasos) {
    std::vector<std::string> a = {HERRAMIENTA, "--file", archivo};
    a.insert(a.end(), paso.begin(), paso.end());
    Resultado r = correr_todo(a, {"IO_BOARD"});
    ASSERT_EQ(r.codigo, 0) << r.salida;
  }
}

// The trace of a board file, as "W890:7" and "R889:120", one per access.
std::vector<std::string> traza_de(const std::string& archivo) {
  EXPECT_TRUE(tablero_abrir(archivo.c_str()));
  std::vector<std::string> v;
  for (const AccesoPuerto& a : traza_desde(0)) {
    v.push_back(std::string(a.escritura ? "W" : "R") + std::to_string(a.puerto) + ":" +
                std::to_string(a.valor));
    EXPECT_EQ(a.repeticiones, 0u);
  }
  tablero_abrir(nullptr);
  return v;
}

class MismoTablero : public testing::Test {
 protected:
  std::string directo, servido, sock;
  Proceso servidor{-1, -1};
  void SetUp() override {
    std::string dir = carpeta_temporal();
    directo = dir + "/directo.tablero";
    servido = dir + "/servido.tablero";
    sock = dir + "/tablero.sock";
    preparar(directo);
    preparar(servido);
    servidor = lanzar_todo({HERRAMIENTA, "--file", servido, "servir", "--socket", sock},
                           {"IO_BOARD"});
    for (int i = 0; i < 1000 && !existe(sock); ++i) usleep(10000);
    ASSERT_TRUE(existe(sock));
  }
  void TearDown() override {
    if (servidor.pid > 0) {
      kill(servidor.pid, SIGTERM);
      Resultado r = esperar(servidor);
      EXPECT_EQ(r.codigo, 0) << r.salida;
    }
  }
  // The program on each board; its standard output must be the same (unless it looks at
  // the board file itself right after a write: over the stream a write is sent without
  // waiting, so the board takes it a moment later, in the same order).
  void correr_en_ambos(const std::vector<std::string>& programa, bool misma_salida = true) {
    Resultado a = correr(programa, {"IO_BOARD", "IO_SIM_FILE=" + directo});
    Resultado b = correr(programa, {"IO_BOARD=unix:" + sock, "IO_SIM_FILE=" + servido});
    EXPECT_EQ(a.codigo, 0);
    EXPECT_EQ(b.codigo, 0);
    EXPECT_FALSE(a.salida.empty());
    if (misma_salida) {
      EXPECT_EQ(a.salida, b.salida);
    }
  }
  // The traces of both boards, access for access (the first `solo` of each, when given).
  void comparar_trazas(size_t al_menos, size_t solo = 0) {
    std::vector<std::string> a = traza_de(directo), b = traza_de(servido);
    EXPECT_GE(a.size(), al_menos);
    if (solo) {
      ASSERT_GE(a.size(), solo);
      ASSERT_GE(b.size(), solo);
      a.resize(solo);
      b.resize(solo);
    }
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "access " << i;
  }
};

TEST_F(MismoTablero, LasVeintinuevePrimitivas) {
  correr_en_ambos({RECORRIDO});
  comparar_trazas(60);
}

TEST_F(MismoTablero, LasTresSecuenciasDeRegistros) {
  correr_en_ambos({AYUDANTE_SECUENCIAS, "escritor", "20"}, false);
  correr_en_ambos({AYUDANTE_SECUENCIAS, "digital", "20", "5"});
  correr_en_ambos({AYUDANTE_SECUENCIAS, "analogica", "20", "40"});
  comparar_trazas(20 * (2 + 4 + 5));
}

// The exercise checker's way: the client inherits one end of a socketpair
// (IO_BOARD=fd:N) and this process serves the other with servidor_atender_fd.
TEST_F(MismoTablero, UnDescriptorHeredadoServidoPorServidorAtenderFd) {
  int par[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, par), 0);  // inherited by the child
  Resultado a = correr({RECORRIDO}, {"IO_BOARD", "IO_SIM_FILE=" + directo});
  ASSERT_TRUE(tablero_abrir(servido.c_str()));
  TableroServido t;
  servidor_tablero_iniciar(&t, backend_simulado(), FLUJO_CLASE_SIMULADO);
  servidor_tablero_limite(&t, 1);
  CuentasSesion cuentas{};
  int32_t fin = -1;
  std::thread servidor([&] { fin = servidor_atender_fd(par[1], &t, &cuentas, nullptr); });
  Proceso p = lanzar({RECORRIDO}, {"IO_BOARD=fd:" + std::to_string(par[0]),
                                   "IO_SIM_FILE=/nonexistent/not-used"});
  close(par[0]);
  Resultado b = esperar(p);
  servidor.join();
  close(par[1]);
  tablero_abrir(nullptr);
  EXPECT_EQ(b.codigo, 0);
  EXPECT_EQ(a.salida, b.salida);
  EXPECT_EQ(fin, FIN_ADIOS) << "the client said goodbye at its end";
  EXPECT_EQ(cuentas.malas, 0u);
  comparar_trazas(60);
}

#ifdef VIGILANTE
// Ruzi's watcher in automatic mode with input 1 (the left limit) active: each cycle reads
// the inputs and writes the reversed motor; the first ten cycles alike on both boards.
TEST_F(MismoTablero, ElVigilanteDeRuzi) {
  for (const std::string& f : {directo, servido}) {
    Resultado r = correr_todo({HERRAMIENTA, "--file", f, "set", "inputs", "1"}, {"IO_BOARD"});
    ASSERT_EQ(r.codigo, 0) << r.salida;
  }
  correr_en_ambos({VIGILANTE, "10"});
  comparar_trazas(60, 60);
}
#endif

}  // namespace
