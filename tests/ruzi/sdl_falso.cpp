// SPDX-License-Identifier: MIT
#include "sdl_falso.h"

#include "enlace.h"
#include "tablero.h"

// Puts fakes into the `enlace` table, so that pictures can be tested without a display. rw keeps
// the file name, cargar counts the load, and modo records that name with the board's last access
// number. The name is a single shared variable, so a picture must be opened before its mode is
// set. sdl_falso_instalar also resets the record, counters and failure switches.
std::vector<ImagenMostrada> sdl_falso_imagenes;
bool sdl_falso_sin_modo = false;
bool sdl_falso_sin_init = false;
int32_t sdl_falso_quits = 0;
int32_t sdl_falso_cargadas = 0, sdl_falso_liberadas = 0;

namespace {

std::string pendiente;
SDL_Surface imagen;
SDL_Surface pantalla;
SDL_RWops fuente;
char texto_error[] = "fallo simulado";

SDL_RWops* rw(const char* archivo, const char*) {
  pendiente = archivo;
  return &fuente;
}
SDL_Surface* cargar(SDL_RWops*, int) {
  ++sdl_falso_cargadas;
  return &imagen;
}
SDL_Surface* modo(int, int, int, Uint32) {
  // A refused mode records no picture.
  if (sdl_falso_sin_modo) return nullptr;
  sdl_falso_imagenes.push_back({pendiente, tablero_ultimo_orden()});
  return &pantalla;
}
int blit(SDL_Surface*, SDL_Rect*, SDL_Surface*, SDL_Rect*) { return 0; }
int flip(SDL_Surface*) { return 0; }
// Only counts: the surfaces are static objects, with nothing to free.
void liberar(SDL_Surface*) { ++sdl_falso_liberadas; }
char* error() { return texto_error; }
void salir() { ++sdl_falso_quits; }
int iniciar(Uint32) { return sdl_falso_sin_init ? -1 : 0; }

}  // namespace

void sdl_falso_instalar() {
  sdl_falso_imagenes.clear();
  sdl_falso_sin_modo = sdl_falso_sin_init = false;
  sdl_falso_quits = sdl_falso_cargadas = sdl_falso_liberadas = 0;
  enlace.SDL_Init = iniciar;
  enlace.SDL_GetError = error;
  enlace.SDL_Quit = salir;
  enlace.SDL_RWFromFile = rw;
  enlace.SDL_LoadBMP_RW = cargar;
  enlace.SDL_SetVideoMode = modo;
  enlace.SDL_UpperBlit = blit;
  enlace.SDL_Flip = flip;
  enlace.SDL_FreeSurface = liberar;
}
