// Messages of the tools: written in English in the source, translated through gettext
// (domain "ruzi") by the user's locale. Where the C library has no gettext (the Windows
// build) the English text is used as it is.
#pragma once

#if defined(RUZI_GETTEXT)
#include <libintl.h>
#define _(texto) dgettext("ruzi", texto)
#else
#define _(texto) (texto)
#endif
// Marks a text for the catalogue where it is translated later (tables of texts).
#define N_(texto) (texto)

// Takes the locale from the environment and finds the catalogue: beside the program
// (../share/locale, as in an install or the build tree), else the install prefix's.
void traduccion_iniciar(const char* argv0);
