// SPDX-License-Identifier: MIT
// The program's texts are Windows-1252 bytes; FLTK draws UTF-8.
#include <cstdint>

#include "ventanas_interno.h"

namespace {

// Code points of 0x80..0x9F in Windows-1252; the five unassigned bytes map to the C1
// controls of the same value, as Windows itself converts them.
const uint16_t tabla_80_9f[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void poner(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string convertir(const char* cp1252, bool doblar_arroba) {
  std::string s;
  if (!cp1252) return s;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(cp1252); *p; ++p) {
    uint32_t c = *p;
    if (c >= 0x80 && c <= 0x9F) c = tabla_80_9f[c - 0x80];
    if (c == '@' && doblar_arroba) s += '@';
    poner(s, c);
  }
  return s;
}

}  // namespace

std::string texto_utf8(const char* cp1252) { return convertir(cp1252, false); }

std::string etiqueta_utf8(const char* cp1252) { return convertir(cp1252, true); }
