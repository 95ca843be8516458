// SPDX-License-Identifier: MIT
// libio.so unloaded while the fail-safe's keep-alive thread runs: the thread is stopped and
// waited for before the library's code goes away (no crash), the session ends with ADIOS,
// and the library really is gone afterwards.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "io.h"
#include "servidor_falso.h"

namespace {

TEST(DescargaFlujo, ElLatidoParaAntesDeQueSeVayaElCodigo) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(setenv("IO_BOARD", ("fd:" + std::to_string(sv[1])).c_str(), 1), 0);
  ServidorFalso s(sv[0]);
  std::thread servidor([&] {
    uint8_t reg[3] = {0, 0x70, 0};
    if (s.aceptar(anuncio(1, FLUJO_CLASE_PUENTE, FLUJO_ANUNCIO_SEGURIDAD))) s.servir(reg, 10000);
  });
  void* lib = dlopen(LIBIO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto instalado = reinterpret_cast<TIsDriverInstalled>(dlsym(lib, "IsDriverInstalled"));
  ASSERT_NE(instalado, nullptr);
  EXPECT_EQ(instalado(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));  // the thread PINGs meanwhile
  EXPECT_EQ(dlclose(lib), 0);
  EXPECT_EQ(dlopen(LIBIO, RTLD_NOW | RTLD_NOLOAD), nullptr);  // really unloaded
  servidor.join();
  std::string a = s.acciones();
  EXPECT_EQ(a.rfind("PING", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 5), "ADIOS") << a;
}

}  // namespace
