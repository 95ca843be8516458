// SPDX-License-Identifier: MIT
// The io library's messages ("io: ..."): English in the source, translated through gettext
// (domain "ruzi") when the program has set a locale. A library has no main, so the domain
// is bound here, once, before the first message is looked up. On Windows, through the
// catalogue built in (catalogo.h), by the user's UI language.
#pragma once

const char* io_texto(const char* texto) __attribute__((format_arg(1)));

#define _(texto) io_texto(texto)
#define N_(texto) (texto)
