// SPDX-License-Identifier: MIT
// Windows side of the messages' translation: Windows has no gettext, so the Spanish
// catalogue (po/es.po, compiled by msgfmt at build time and built into each module as
// catalogo_es.cpp) is looked up here. Spanish when the user's Windows UI language is
// Spanish; LANGUAGE (as gettext reads it: "es", "en", "es_ES:en") forces one. The texts
// are UTF-8, as in the catalogue; aviso.h shows them right in a box and on a console.
#pragma once

// The translation of `texto` in the language chosen, or `texto` itself.
const char* catalogo_traducir(const char* texto);

// True when the messages are Spanish (read once per process).
bool catalogo_en_espanol();
