// SPDX-License-Identifier: MIT
// The real outside functions, and the table the program calls them through.
#include "enlace.h"

const EnlaceExterno enlace_real = {
    ::SDL_Init,     ::SDL_GetError,    ::SDL_Quit,         ::SDL_RWFromFile,
    ::SDL_RWFromFP, ::SDL_LoadBMP_RW,  ::SDL_SetVideoMode, ::SDL_UpperBlit,
    ::SDL_Flip,     ::SDL_FreeSurface, ::CreateThread,
};

EnlaceExterno enlace = enlace_real;
