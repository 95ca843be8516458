// SPDX-License-Identifier: MIT
#include "huella_red.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

// Hashes the certificate with SHA-256 and leaves the text form to red_huella_resumen.
std::string red_huella(X509* x) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!x || !X509_digest(x, EVP_sha256(), md, &n)) return "";
  return red_huella_resumen(md, n);
}
