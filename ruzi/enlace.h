// SPDX-License-Identifier: MIT
// The outside functions whose failures start-up and the picture sequence must survive:
// the picture library (SDL 1.2) and the start of the watcher thread. The program calls
// them only through `enlace`, which holds the real functions; tests put their own in
// (a video mode that cannot be set, an SDL_Init that fails, no thread) and restore
// `enlace_real` afterwards.
#pragma once

#include <SDL.h>

#include "hilos.h"

struct EnlaceExterno {
  decltype(&::SDL_Init) SDL_Init;
  decltype(&::SDL_GetError) SDL_GetError;
  decltype(&::SDL_Quit) SDL_Quit;
  decltype(&::SDL_RWFromFile) SDL_RWFromFile;
  decltype(&::SDL_RWFromFP) SDL_RWFromFP;  // a file the picture sequence opened itself
  decltype(&::SDL_LoadBMP_RW) SDL_LoadBMP_RW;
  decltype(&::SDL_SetVideoMode) SDL_SetVideoMode;
  decltype(&::SDL_UpperBlit) SDL_UpperBlit;
  decltype(&::SDL_Flip) SDL_Flip;
  decltype(&::SDL_FreeSurface) SDL_FreeSurface;
  decltype(&::CreateThread) CreateThread;
};

extern EnlaceExterno enlace;             // what the program calls
extern const EnlaceExterno enlace_real;  // the real functions
