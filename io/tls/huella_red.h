// SPDX-License-Identifier: MIT
// A server certificate's fingerprint as the network server prints it and the client pins
// it: "SHA256:" and the 32 bytes of the SHA-256 of its DER form, as hex pairs split by
// colons.
#pragma once

#include <string>

typedef struct x509_st X509;

// "" when there is no certificate or it cannot be hashed.
std::string red_huella(X509* x);
