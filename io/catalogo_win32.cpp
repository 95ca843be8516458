// SPDX-License-Identifier: MIT
// catalogo.h: a GNU .mo file built in, its original strings sorted (msgfmt sorts them),
// looked up by binary search.
#include "catalogo.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// catalogo_es.cpp, made at build time from po/es.po.
extern const unsigned char catalogo_es[];
extern const uint32_t catalogo_es_largo;

namespace {

uint32_t palabra(uint32_t desde) {
  if (desde + 4 > catalogo_es_largo) return 0;
  const unsigned char* p = catalogo_es + desde;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The string at table entry i (table at `tabla`), or null when it falls outside.
const char* cadena(uint32_t tabla, uint32_t i) {
  uint32_t largo = palabra(tabla + 8 * i), desde = palabra(tabla + 8 * i + 4);
  if (desde >= catalogo_es_largo || largo >= catalogo_es_largo - desde) return nullptr;
  return reinterpret_cast<const char*>(catalogo_es + desde);
}

bool decidir() {
  // LANGUAGE's first entry, as gettext takes it: "es..." Spanish, anything else English.
  const char* forzado = std::getenv("LANGUAGE");
  if (forzado && forzado[0]) return std::strncmp(forzado, "es", 2) == 0;
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_SPANISH;
}

}  // namespace

bool catalogo_en_espanol() {
  static const bool espanol = decidir();
  return espanol;
}

const char* catalogo_traducir(const char* texto) {
  if (!texto || !texto[0] || !catalogo_en_espanol() || palabra(0) != 0x950412deu) return texto;
  const uint32_t n = palabra(8), originales = palabra(12), traducciones = palabra(16);
  uint32_t bajo = 0, alto = n;
  while (bajo < alto) {
    const uint32_t medio = bajo + (alto - bajo) / 2;
    const char* o = cadena(originales, medio);
    if (!o) return texto;
    const int c = std::strcmp(texto, o);
    if (c == 0) {
      const char* t = cadena(traducciones, medio);
      return t && t[0] ? t : texto;  // an empty translation is none
    }
    if (c < 0)
      alto = medio;
    else
      bajo = medio + 1;
  }
  return texto;
}
