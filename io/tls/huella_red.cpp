// SPDX-License-Identifier: MIT
#include "huella_red.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>

std::string red_huella(X509* x) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!x || !X509_digest(x, EVP_sha256(), md, &n)) return "";
  std::string s = "SHA256";
  char par[4];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(par, sizeof par, "%02X", md[i]);
    s += ':';
    s += par;
  }
  return s;
}
