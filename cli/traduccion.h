// SPDX-License-Identifier: MIT
// Messages of the tools: written in English in the source, translated through gettext
// (domain "ruzi") by the user's locale. On Windows, which has no gettext, through the
// catalogue built into the io library's texts (io/catalogo.h), by the user's UI language.
#pragma once

#if defined(RUZI_GETTEXT)
#include <libintl.h>
#define _(texto) dgettext("ruzi", texto)
#elif defined(_WIN32)
const char* io_texto(const char* texto);
#define _(texto) io_texto(texto)
#else
#define _(texto) (texto)
#endif
// Marks a text for the catalogue where it is translated later (tables of texts).
#define N_(texto) (texto)

// Takes the locale from the environment and finds the catalogue: beside the program
// (../share/locale, as in an install or the build tree), else the install prefix's. On
// Windows: the console shows UTF-8, the catalogue's, while the program runs.
void traduccion_iniciar(const char* argv0);
