// SPDX-License-Identifier: MIT
// The io library speaks the user's language by itself: whether the program set its locale
// from the environment or left it "C" (as a Python program or a student's C program does),
// and without binding the text domain, the io: messages come translated (the library binds
// the domain on its first message, finding the catalogue from where it is installed), and
// with the C locale they stay English. One case per run (tests/po/CMakeLists.txt): the
// library chooses its board and its language once per process.
//   IO_BOARD     the board; empty: the simulated board, whose file is then a user's notes
//   PRUEBA_LIBIO the library to load (default: this build's)
//   PRUEBA_SETLOCALE=0  the program leaves its locale as it starts
//   PRUEBA_ESPERADO     texts the messages hold, separated by '|'
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string entorno(const char* nombre, const char* defecto) {
  const char* v = std::getenv(nombre);
  return v && *v ? v : defecto;
}

std::string mensajes(const std::string& ruta) {
  void* io = dlopen(ruta.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_TRUE(io) << dlerror();
  if (!io) return "";
  void* simbolo = dlsym(io, "PortOut");
  EXPECT_TRUE(simbolo);
  testing::internal::CaptureStderr();
  if (simbolo) reinterpret_cast<void (*)(int32_t, int32_t)>(simbolo)(888, 1);
  std::string err = testing::internal::GetCapturedStderr();
  dlclose(io);
  return err;
}

}  // namespace

TEST(IdiomaDeIo, ElMensajeSigueAlEntorno) {
  if (entorno("IO_BOARD", "").empty()) {
    const char* notas = std::getenv("IO_SIM_FILE");
    ASSERT_TRUE(notas && *notas);
    FILE* f = std::fopen(notas, "w");
    ASSERT_TRUE(f);
    std::fputs("a user's own notes, named as the board file by mistake\n", f);
    std::fclose(f);
  }
  if (entorno("PRUEBA_SETLOCALE", "1") != "0") {
    ASSERT_TRUE(std::setlocale(LC_ALL, ""));
  }
  std::string err = mensajes(entorno("PRUEBA_LIBIO", RUTA_LIBIO));
  std::string esperado = entorno("PRUEBA_ESPERADO", "");
  ASSERT_FALSE(esperado.empty());
  for (size_t i = 0, j; i <= esperado.size(); i = j + 1) {
    j = esperado.find('|', i);
    if (j == std::string::npos) j = esperado.size();
    EXPECT_NE(err.find(esperado.substr(i, j - i)), std::string::npos)
        << esperado.substr(i, j - i) << "\n"
        << err;
  }
}
