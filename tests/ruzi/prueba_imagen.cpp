// SPDX-License-Identifier: MIT
// The picture sequence, against a recording stand-in for SDL: the calls, their order and
// arguments, the release of each picture, and the two failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "enlace.h"
#include "imagen.h"

namespace {

std::vector<std::string> llamadas;
SDL_Surface imagen_falsa;
SDL_Surface pantalla_falsa;
SDL_RWops fuente_falsa;
bool hay_archivo = true;
bool hay_modo = true;
// A writable array, since SDL_GetError returns a plain `char*`.
char error_falso[] = "sin modo de video";

SDL_RWops* rw_fp(FILE* f, int cerrar) {
  llamadas.push_back("RWFromFP " + std::to_string(cerrar));
  // A nonzero `cerrar` hands the FILE over to SDL. No one reads from the fake source, so the file
  // can be closed right here; otherwise it would leak.
  if (cerrar) fclose(f);
  return &fuente_falsa;
}
SDL_RWops* rw(const char* archivo, const char* modo) {
  llamadas.push_back(std::string("RWFromFile ") + archivo + " " + modo);
  return hay_archivo ? &fuente_falsa : nullptr;
}
// A null source is recorded rather than refused, because `mostrar_imagen` passes one on when there
// is no file to load.
SDL_Surface* cargar(SDL_RWops* src, int liberar) {
  llamadas.push_back(std::string("LoadBMP_RW ") + (src == &fuente_falsa ? "fuente" : "null") + " " +
                     std::to_string(liberar));
  return src ? &imagen_falsa : nullptr;
}
SDL_Surface* modo(int w, int h, int bpp, Uint32 flags) {
  llamadas.push_back("SetVideoMode " + std::to_string(w) + " " + std::to_string(h) + " " +
                     std::to_string(bpp) + " " + std::to_string(flags));
  return hay_modo ? &pantalla_falsa : nullptr;
}
// A missing target rectangle is recorded as -1,-1, which keeps it apart from an explicit 0,0.
int blit(SDL_Surface* s, SDL_Rect* sr, SDL_Surface* d, SDL_Rect* dr) {
  llamadas.push_back(std::string("UpperBlit ") + (s == &imagen_falsa ? "imagen" : "?") + " " +
                     (sr ? "rect" : "null") + " " + (d == &pantalla_falsa ? "pantalla" : "?") +
                     " " + std::to_string(dr ? dr->x : -1) + "," + std::to_string(dr ? dr->y : -1));
  return 0;
}
int flip(SDL_Surface* s) {
  llamadas.push_back(std::string("Flip ") + (s == &pantalla_falsa ? "pantalla" : "?"));
  return 0;
}
void liberar(SDL_Surface* s) {
  llamadas.push_back(std::string("FreeSurface ") + (s == &imagen_falsa ? "imagen" : "?"));
}
char* error() {
  llamadas.push_back("GetError");
  return error_falso;
}
void salir() { llamadas.push_back("Quit"); }

class Imagen : public testing::Test {
 protected:
  void SetUp() override {
    llamadas.clear();
    hay_archivo = hay_modo = true;
    enlace.SDL_RWFromFile = rw;
    enlace.SDL_RWFromFP = rw_fp;
    // `mostrar_imagen` checks the size of the loaded surface, so it must be plausible here; one
    // test sets the height to -1 and the next needs it back.
    imagen_falsa.w = imagen_falsa.h = 300;
    enlace.SDL_LoadBMP_RW = cargar;
    enlace.SDL_SetVideoMode = modo;
    enlace.SDL_UpperBlit = blit;
    enlace.SDL_Flip = flip;
    enlace.SDL_FreeSurface = liberar;
    enlace.SDL_GetError = error;
    enlace.SDL_Quit = salir;
  }
  void TearDown() override { enlace = enlace_real; }
};

// The 0 is the colour depth, with which SDL takes the depth of the current display.
const std::string MODO = "SetVideoMode 300 300 0 " + std::to_string(SDL_NOFRAME);

// The name reaches RWFromFile because no such file exists in the working directory; an existing
// regular file goes through RWFromFP instead. The surface is released only after it has been
// copied and shown.
TEST_F(Imagen, CargaPoneElModoDibujaEnElOrigenVuelcaYLibera) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mostrar_imagen("gruagiro1.bmp"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::vector<std::string> esperadas = {
      "RWFromFile gruagiro1.bmp rb",        "LoadBMP_RW fuente 1", MODO,
      "UpperBlit imagen null pantalla 0,0", "Flip pantalla",       "FreeSurface imagen"};
  EXPECT_EQ(llamadas, esperadas);
}

// A missing picture is no failure: the result is still true and the window is set up and flipped.
// With no surface there is nothing to copy or free.
TEST_F(Imagen, UnaImagenQueNoCargaNoSeDibujaPeroLaVentanaSePrepara) {
  hay_archivo = false;
  EXPECT_TRUE(mostrar_imagen("ruzi.bmp"));
  std::vector<std::string> esperadas = {"RWFromFile ruzi.bmp rb", "LoadBMP_RW null 1", MODO,
                                        "Flip pantalla"};
  EXPECT_EQ(llamadas, esperadas);
}

// The picture is loaded before the mode is set, so this path has to free it too. The error text is
// fetched before Quit, while SDL is still up.
TEST_F(Imagen, SinModoDeVideoAvisaCierraSDLYNoDibuja) {
  hay_modo = false;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(mostrar_imagen("gruabarrafuera.bmp"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error al entrar a modo grafico: sin modo de video\n");
  std::vector<std::string> esperadas = {"RWFromFile gruabarrafuera.bmp rb",
                                        "LoadBMP_RW fuente 1",
                                        MODO,
                                        "FreeSurface imagen",
                                        "GetError",
                                        "Quit"};
  EXPECT_EQ(llamadas, esperadas);
}

// Files in the working directory that are no picture to draw: each is passed over at once
// with one line on standard error, and the window is set up empty as for a missing one.
struct Hostil {
  const char* caso;
  // A plain function pointer, which the captureless lambdas of the table convert to.
  void (*crear)(const char* nombre);
  const char* aviso;  // the end of the line on standard error
};

// Writes just the 54 header bytes, with no pixels: width at offset 18 and height at 22, lowest
// byte first. Going through uint32_t keeps the shifts well defined for negative sizes: -5 becomes
// FB FF FF FF.
void escribir_bmp(const char* nombre, int32_t ancho, int32_t alto) {
  unsigned char c[54] = {'B', 'M'};
  c[14] = 40;
  for (int i = 0; i < 4; ++i) {
    c[18 + i] = static_cast<unsigned char>(static_cast<uint32_t>(ancho) >> (8 * i));
    c[22 + i] = static_cast<unsigned char>(static_cast<uint32_t>(alto) >> (8 * i));
  }
  FILE* f = fopen(nombre, "wb");
  ASSERT_NE(f, nullptr);
  fwrite(c, 1, sizeof c, f);
  fclose(f);
}

// Opening a fifo for reading can block until a writer comes, and /dev/zero never ends, so these
// must be turned away by file type. INT32_MIN is the height whose sign cannot be flipped within 32
// bits.
const Hostil HOSTILES[] = {
    {"fifo", [](const char* n) { ASSERT_EQ(mkfifo(n, 0600), 0); },
     "not a regular file; not drawn\n"},
    {"device", [](const char* n) { ASSERT_EQ(symlink("/dev/zero", n), 0); },
     "not a regular file; not drawn\n"},
    {"folder", [](const char* n) { ASSERT_EQ(mkdir(n, 0700), 0); },
     "not a regular file; not drawn\n"},
    {"height INT32_MIN", [](const char* n) { escribir_bmp(n, 300, INT32_MIN); },
     "declared size 300 x -2147483648 is no picture for this window; not drawn\n"},
    {"width 0", [](const char* n) { escribir_bmp(n, 0, 300); },
     "declared size 0 x 300 is no picture for this window; not drawn\n"},
    {"negative width", [](const char* n) { escribir_bmp(n, -5, 300); },
     "declared size -5 x 300 is no picture for this window; not drawn\n"},
    {"huge", [](const char* n) { escribir_bmp(n, 100000, 100000); },
     "declared size 100000 x 100000 is no picture for this window; not drawn\n"},
};

class ImagenHostil : public Imagen, public testing::WithParamInterface<Hostil> {
 protected:
  void SetUp() override {
    Imagen::SetUp();
    // An array and not a literal, because mkdtemp writes the final name into it.
    char plantilla[] = "/tmp/imagen_hostil_XXXXXX";
    ASSERT_NE(mkdtemp(plantilla), nullptr);
    carpeta = plantilla;
    ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
    ASSERT_EQ(chdir(carpeta.c_str()), 0);
  }
  void TearDown() override {
    // Go back first, so that the process is not left in a deleted folder. `rm -rf` copes with the
    // fifo and the directory, and removes the symlink itself, not /dev/zero.
    ASSERT_EQ(chdir(antes), 0);
    std::string orden = "rm -rf '" + carpeta + "'";
    ASSERT_EQ(system(orden.c_str()), 0);
    Imagen::TearDown();
  }
  std::string carpeta;
  char antes[4096];
};

TEST_P(ImagenHostil, SePasaPorAltoConUnaLineaYLaVentanaQuedaVacia) {
  for (const char* nombre : {"ruzi.bmp", "gruagiro1.bmp"}) {
    llamadas.clear();
    GetParam().crear(nombre);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mostrar_imagen(nombre));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Ruzi: ") + nombre + ": " + GetParam().aviso);
    // Neither RWFromFile nor RWFromFP appears: the file is rejected before SDL gets a source, and
    // the loader receives null.
    std::vector<std::string> esperadas = {"LoadBMP_RW null 1", MODO, "Flip pantalla"};
    EXPECT_EQ(llamadas, esperadas) << GetParam().caso;
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, ImagenHostil, testing::ValuesIn(HOSTILES),
                         [](const testing::TestParamInfo<Hostil>& i) {
                           // Test names may not contain spaces, so "negative width" becomes
                           // "negative_width".
                           std::string n;
                           for (const char* c = i.param.caso; *c; ++c)
                             n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

// A regular picture file of a sane size is opened here and handed over as an open file.
TEST_F(Imagen, UnArchivoRegularSeEntregaAbierto) {
  char plantilla[] = "/tmp/imagen_regular_XXXXXX";
  ASSERT_NE(mkdtemp(plantilla), nullptr);
  std::string ruta = std::string(plantilla) + "/ruzi.bmp";
  // A negative height marks a BMP stored top row first. It is valid, so -300 must pass the same
  // size check that refuses INT32_MIN.
  escribir_bmp(ruta.c_str(), 300, -300);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(mostrar_imagen(ruta.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::vector<std::string> esperadas = {
      "RWFromFP 1",    "LoadBMP_RW fuente 1", MODO, "UpperBlit imagen null pantalla 0,0",
      "Flip pantalla", "FreeSurface imagen"};
  EXPECT_EQ(llamadas, esperadas);
  unlink(ruta.c_str());
  rmdir(plantilla);
}

// A loader that gives a surface of no sensible size: freed, not drawn.
TEST_F(Imagen, UnaSuperficieSinTamanoNoSeDibuja) {
  // The header check cannot catch this, as the bad size appears only in the loaded surface. It is
  // freed straight after loading, before the mode is set, and the window still opens empty.
  imagen_falsa.h = -1;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(mostrar_imagen("gruagiro2.bmp"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Ruzi: gruagiro2.bmp:"), std::string::npos);
  std::vector<std::string> esperadas = {"RWFromFile gruagiro2.bmp rb", "LoadBMP_RW fuente 1",
                                        "FreeSurface imagen", MODO, "Flip pantalla"};
  EXPECT_EQ(llamadas, esperadas);
}

}  // namespace
