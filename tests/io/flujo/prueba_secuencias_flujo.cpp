// SPDX-License-Identifier: MIT
// The board layer's register sequences through bin/libio.so on IO_BOARD=fd:N, the scripted
// server at the other end: each sequence crosses as one batch (the digital read in one
// round trip, the analog read's pauses at their places), with no hold round it unless a
// holding encloses it, the other entry points as their single messages, and the choice is
// said once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "io.h"
#include "secuencias.h"
#include "servidor_falso.h"

namespace {

TEST(SecuenciasFlujo, CadaSecuenciaUnLote) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(setenv("IO_BOARD", ("fd:" + std::to_string(sv[1])).c_str(), 1), 0);
  ServidorFalso s(sv[0]);
  std::thread servidor([&] {
    uint8_t reg[3] = {0, 0x70, 0};
    if (s.aceptar(anuncio())) s.servir(reg, 20000);
  });
  testing::internal::CaptureStderr();
  ASSERT_EQ(LoadIODLL(), 0);
  ASSERT_NE(io_lote, nullptr);
  struct Caso {
    const char* nombre;
    int32_t (*hacer)();
    int32_t devuelve;
    const char* cruza;
  } casos[] = {
      {"salida",
       [] {
         SALIDA_DIGITAL(0x1A5);
         return 0;
       },
       0, "[W890:7 W888:165]"},
      {"entrada digital", [] { return VE_INT(); }, 0x11, "[W890:3 R889:112 W890:1 R889:112]"},
      {"analogica", [] { return leer_entrada_analogica_num(3); }, 0xEE,
       "[W890:5 W888:3 W890:8 W890:2 P0 R889:112 W890:5 W888:3 W890:8 W890:0 P0 R889:112]"},
      // A holding round several sequences keeps them one step for every client.
      {"dos dentro de una retencion",
       [] {
         GuardaTablero g(cerrojo_tablero);
         int32_t v = VE_INT();
         SALIDA_DIGITAL(5);
         return v;
       },
       0x11, "{ [W890:3 R889:112 W890:1 R889:112] [W890:7 W888:5] }"},
      {"una escritura",
       [] {
         GuardaTablero g(cerrojo_tablero);
         io_tabla.PortOut(888, 3);
         return 0;
       },
       0, "{ W888:3 }"},
      {"un bit",
       [] {
         GuardaTablero g(cerrojo_tablero);
         return io_tabla.GetPortBit(889, 4);
       },
       1, "{ R889:112 }"},
      {"instalado",
       [] {
         GuardaTablero g(cerrojo_tablero);
         return io_tabla.IsDriverInstalled();
       },
       1, ""},
  };
  size_t visto = 0;
  for (const Caso& c : casos) {
    EXPECT_EQ(c.hacer(), c.devuelve) << c.nombre;
    // The server's record grows as frames come: wait for this case's part, bounded.
    std::string parte;
    std::string acciones;
    for (int i = 0; i < 200; ++i) {
      acciones = s.acciones();
      parte = acciones.size() > visto ? acciones.substr(visto) : "";
      if (!parte.empty() && parte[0] == ' ') parte.erase(0, 1);
      if (parte.size() >= std::string(c.cruza).size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(parte, c.cruza) << c.nombre;
    visto = acciones.size();
  }
  UnloadIODLL();  // unloads libio: its session ends with ADIOS
  servidor.join();
  EXPECT_EQ(s.acciones().substr(visto), " ADIOS");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "io: board: the board server at fd:" + std::to_string(sv[1]) + "\n");
}

}  // namespace
