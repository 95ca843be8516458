// The io library speaks the program's language by itself: a program that sets its locale
// and binds no text domain still gets the io: messages translated (the library binds the
// domain on its first message), and with the C locale they stay English.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

std::string mensaje_sin_placa() {
  setenv("IO_BOARD", "/nonexistent/parport0", 1);
  void* io = dlopen(RUTA_LIBIO, RTLD_NOW | RTLD_LOCAL);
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

TEST(IdiomaDeIo, ElMensajeSigueAlLocale) {
  const char* idioma = std::getenv("LANGUAGE");
  ASSERT_TRUE(std::setlocale(LC_ALL, ""));
  std::string err = mensaje_sin_placa();
  if (idioma && std::string(idioma) == "es") {
    EXPECT_NE(err.find("io: /nonexistent/parport0: no existe el dispositivo"), std::string::npos) << err;
    EXPECT_NE(err.find("io: funcionando como una placa que no está"), std::string::npos) << err;
  } else {
    EXPECT_NE(err.find("io: /nonexistent/parport0: no such device"), std::string::npos) << err;
  }
}
