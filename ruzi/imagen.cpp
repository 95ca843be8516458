// The picture sequence. Nothing is kept between runs: every picture is loaded anew and the
// video mode is set again each time.
#include "imagen.h"

#include <cstdio>

#include "enlace.h"

bool mostrar_imagen(const char* archivo) {
  SDL_Surface* imagen = enlace.SDL_LoadBMP_RW(enlace.SDL_RWFromFile(archivo, "rb"), 1);
  SDL_Surface* pantalla = enlace.SDL_SetVideoMode(300, 300, 0, SDL_NOFRAME);
  if (!pantalla) {
    if (imagen) enlace.SDL_FreeSurface(imagen);
    std::printf("Error al entrar a modo grafico: %s\n", enlace.SDL_GetError());
    std::fflush(stdout);
    enlace.SDL_Quit();
    return false;
  }
  if (imagen) {
    SDL_Rect destino = {0, 0, 0, 0};
    enlace.SDL_UpperBlit(imagen, nullptr, pantalla, &destino);
  }
  enlace.SDL_Flip(pantalla);
  if (imagen) enlace.SDL_FreeSurface(imagen);
  return true;
}
