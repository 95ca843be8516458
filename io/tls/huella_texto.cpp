// SPDX-License-Identifier: MIT
// The fingerprint's text (huella_red.h), for both clients and the server.
#include <cstdio>

#include "huella_red.h"

std::string red_huella_resumen(const unsigned char* md, unsigned int n) {
  std::string s = "SHA256";
  char par[4];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(par, sizeof par, "%02X", md[i]);
    s += ':';
    s += par;
  }
  return s;
}
