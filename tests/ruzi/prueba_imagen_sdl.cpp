// SPDX-License-Identifier: MIT
// The picture sequence with the real picture library (SDL's dummy video driver, no display)
// on files that are no good picture: it returns, draws what is sane, and never hangs or
// reads out of bounds (this test runs under the sanitizer builds too).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "enlace.h"
#include "imagen.h"

namespace {

// Builds a small file of each kind, from well-formed bitmaps to damaged ones and things that are
// no regular file, and shows it through mostrar_imagen with SDL's dummy video driver. Each Caso
// pairs a maker with whether a line on standard error is expected. The fixture gives every case
// its own temporary working folder, so the makers can use the fixed names the test passes. The
// test then checks that the call returns true and that standard error matches.
std::vector<unsigned char> bmp(int32_t ancho, int32_t alto, uint16_t bits = 24) {
  // Rows are padded to 4 bytes: 120 pixels of 24 bits are 2880 bits, so 90 words, 360 bytes.
  int64_t fila = ((static_cast<int64_t>(ancho < 0 ? 0 : ancho) * bits + 31) / 32) * 4;
  // Widened before the sign change, because -INT32_MIN does not fit in 32 bits.
  int64_t filas = alto < 0 ? -static_cast<int64_t>(alto) : alto;
  // Absurd sizes: the header alone.
  int64_t datos = fila <= 4 * 4096 && filas <= 4096 ? fila * filas : 0;
  std::vector<unsigned char> c(54 + static_cast<size_t>(datos), 0x5A);
  auto poner = [&](int at, uint32_t v, int n) {
    // Lowest byte first, as BMP headers store numbers, whatever the byte order of the host.
    for (int i = 0; i < n; ++i) c[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  c[0] = 'B';
  c[1] = 'M';
  poner(2, static_cast<uint32_t>(c.size()), 4);
  poner(6, 0, 4);
  poner(10, 54, 4);
  poner(14, 40, 4);
  poner(18, static_cast<uint32_t>(ancho), 4);
  poner(22, static_cast<uint32_t>(alto), 4);
  poner(26, 1, 2);
  poner(28, bits, 2);
  poner(30, 0, 4);
  poner(34, static_cast<uint32_t>(datos), 4);
  for (int i = 38; i < 54; ++i) c[i] = 0;
  return c;
}

void escribir(const char* nombre, const std::vector<unsigned char>& c) {
  FILE* f = fopen(nombre, "wb");
  ASSERT_NE(f, nullptr);
  if (!c.empty()) fwrite(c.data(), 1, c.size(), f);
  fclose(f);
}

struct Caso {
  const char* nombre;
  void (*crear)(const char* archivo);
  bool aviso;  // a line on standard error
};

const Caso CASOS[] = {
    {"good", [](const char* a) { escribir(a, bmp(120, 80)); }, false},
    {"good_top_down", [](const char* a) { escribir(a, bmp(400, -350)); }, false},
    {"truncated",
     [](const char* a) {
       auto c = bmp(300, 300);
       // The header still announces 300 rows of 900 bytes, 270000 in all, but only 1000 follow.
       c.resize(54 + 1000);
       escribir(a, c);
     },
     false},
    {"header_only",
     [](const char* a) {
       auto c = bmp(300, 300);
       c.resize(30);
       escribir(a, c);
     },
     false},
    {"empty", [](const char* a) { escribir(a, {}); }, false},
    {"random_bytes",
     [](const char* a) {
       std::vector<unsigned char> c(4096);
       uint32_t x = 12345;
       // A fixed seed and unsigned wrap-around give the same bytes on every run, so a failure can
       // be repeated.
       for (auto& b : c) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
       escribir(a, c);
     },
     false},
    {"random_after_BM",
     [](const char* a) {
       std::vector<unsigned char> c(4096);
       uint32_t x = 777;
       for (auto& b : c) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
       c[0] = 'B';
       c[1] = 'M';
       escribir(a, c);
     },
     true},
    {"height_INT32_MIN", [](const char* a) { escribir(a, bmp(300, INT32_MIN)); }, true},
    {"width_INT32_MIN", [](const char* a) { escribir(a, bmp(INT32_MIN, 300)); }, true},
    {"zero", [](const char* a) { escribir(a, bmp(0, 0)); }, true},
    {"negative_width", [](const char* a) { escribir(a, bmp(-300, 300)); }, true},
    {"huge", [](const char* a) { escribir(a, bmp(INT32_MAX, INT32_MAX)); }, true},
    {"fifo", [](const char* a) { ASSERT_EQ(mkfifo(a, 0600), 0); }, true},
    {"device", [](const char* a) { ASSERT_EQ(symlink("/dev/zero", a), 0); }, true},
    {"folder", [](const char* a) { ASSERT_EQ(mkdir(a, 0700), 0); }, true},
};

class ImagenSDL : public testing::TestWithParam<Caso> {
 protected:
  static void SetUpTestSuite() {
    // Must be set before SDL_Init, which picks the video driver.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
  void SetUp() override {
    // Undoes any fake functions another test left in the table.
    enlace = enlace_real;
    char plantilla[] = "/tmp/imagen_sdl_XXXXXX";
    ASSERT_NE(mkdtemp(plantilla), nullptr);
    carpeta = plantilla;
    ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
    ASSERT_EQ(chdir(carpeta.c_str()), 0);
  }
  // Leaves the folder before deleting it. For the "device" case rm removes the link itself, not
  // /dev/zero.
  void TearDown() override {
    ASSERT_EQ(chdir(antes), 0);
    ASSERT_EQ(system(("rm -rf '" + carpeta + "'").c_str()), 0);
  }
  std::string carpeta;
  char antes[4096];
};

TEST_P(ImagenSDL, NuncaSeDetieneNiLeeFuera) {
  // At start-up (ruzi.bmp), then after a click (gruagiro1.bmp), each twice.
  for (const char* archivo : {"ruzi.bmp", "gruagiro1.bmp"}) {
    // Made once per name and shown twice: mkfifo, symlink and mkdir would fail on a name that
    // already exists.
    GetParam().crear(archivo);
    for (int vez = 0; vez < 2; ++vez) {
      testing::internal::CaptureStderr();
      EXPECT_TRUE(mostrar_imagen(archivo)) << SDL_GetError();
      std::string err = testing::internal::GetCapturedStderr();
      // rfind with position 0 tests only the start of the text, so the wording after the file name
      // is free.
      if (GetParam().aviso)
        EXPECT_EQ(err.rfind(std::string("Ruzi: ") + archivo + ": ", 0), 0u) << err;
      else
        EXPECT_EQ(err, "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, ImagenSDL, testing::ValuesIn(CASOS),
                         [](const testing::TestParamInfo<Caso>& i) {
                           return std::string(i.param.nombre);
                         });

}  // namespace
