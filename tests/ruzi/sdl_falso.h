// SPDX-License-Identifier: MIT
// A stand-in for the picture library in window and start-up tests: records which pictures
// were shown (and the board's trace position at that moment), draws nothing, and can
// refuse the video mode or SDL_Init. sdl_falso_instalar() puts it into `enlace`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImagenMostrada {
  std::string archivo;
  uint32_t orden_tablero;  // the board's last access number when the mode was set
};

extern std::vector<ImagenMostrada> sdl_falso_imagenes;
extern bool sdl_falso_sin_modo;  // SDL_SetVideoMode gives null
extern bool sdl_falso_sin_init;  // SDL_Init gives -1
extern int32_t sdl_falso_quits;  // SDL_Quit calls
extern int32_t sdl_falso_cargadas, sdl_falso_liberadas;

void sdl_falso_instalar();  // resets the record too
