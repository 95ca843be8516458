// SPDX-License-Identifier: MIT
// A server certificate's fingerprint as the network server prints it and the client pins
// it: "SHA256:" and the 32 bytes of the SHA-256 of its DER form, as hex pairs split by
// colons.
#pragma once

#include <string>

typedef struct x509_st X509;

// "" when there is no certificate or it cannot be hashed (OpenSSL: huella_red.cpp).
std::string red_huella(X509* x);

// The text of a SHA-256 already taken (md, n bytes), for a client that hashes the
// certificate itself (Schannel).
std::string red_huella_resumen(const unsigned char* md, unsigned int n);
