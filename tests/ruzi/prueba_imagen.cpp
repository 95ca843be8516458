// The picture sequence, against a recording stand-in for SDL: the calls, their order and
// arguments, the release of each picture, and the two failures.
#include <gtest/gtest.h>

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
char error_falso[] = "sin modo de video";

SDL_RWops* rw(const char* archivo, const char* modo) {
  llamadas.push_back(std::string("RWFromFile ") + archivo + " " + modo);
  return hay_archivo ? &fuente_falsa : nullptr;
}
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
int blit(SDL_Surface* s, SDL_Rect* sr, SDL_Surface* d, SDL_Rect* dr) {
  llamadas.push_back(std::string("UpperBlit ") + (s == &imagen_falsa ? "imagen" : "?") + " " +
                     (sr ? "rect" : "null") + " " + (d == &pantalla_falsa ? "pantalla" : "?") + " " +
                     std::to_string(dr ? dr->x : -1) + "," + std::to_string(dr ? dr->y : -1));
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

const std::string MODO = "SetVideoMode 300 300 0 " + std::to_string(SDL_NOFRAME);

TEST_F(Imagen, CargaPoneElModoDibujaEnElOrigenVuelcaYLibera) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mostrar_imagen("gruagiro1.bmp"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::vector<std::string> esperadas = {
      "RWFromFile gruagiro1.bmp rb", "LoadBMP_RW fuente 1", MODO,
      "UpperBlit imagen null pantalla 0,0", "Flip pantalla", "FreeSurface imagen"};
  EXPECT_EQ(llamadas, esperadas);
}

TEST_F(Imagen, UnaImagenQueNoCargaNoSeDibujaPeroLaVentanaSePrepara) {
  hay_archivo = false;
  EXPECT_TRUE(mostrar_imagen("ruzi.bmp"));
  std::vector<std::string> esperadas = {"RWFromFile ruzi.bmp rb", "LoadBMP_RW null 1", MODO,
                                        "Flip pantalla"};
  EXPECT_EQ(llamadas, esperadas);
}

TEST_F(Imagen, SinModoDeVideoAvisaCierraSDLYNoDibuja) {
  hay_modo = false;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(mostrar_imagen("gruabarrafuera.bmp"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error al entrar a modo grafico: sin modo de video\n");
  std::vector<std::string> esperadas = {"RWFromFile gruabarrafuera.bmp rb", "LoadBMP_RW fuente 1",
                                        MODO, "FreeSurface imagen", "GetError", "Quit"};
  EXPECT_EQ(llamadas, esperadas);
}

}  // namespace
