// SPDX-License-Identifier: MIT
// The network server's own TLS certificate: self-signed, made at its first start (an
// ECDSA P-256 key, valid for 10 years) and kept in the user's folder (carpeta_red.h) as
// servidor.crt and servidor.key, both 0600. Clients pin its SHA-256 fingerprint
// (huella_red.h, the client's).
#pragma once

#include <string>

struct CertificadoRed {
  std::string ruta_certificado, ruta_clave;
  std::string huella;  // "SHA256:AB:CD:..." of the certificate's DER bytes
  bool nuevo = false;  // made by this call
};

// Loads the certificate of `carpeta`, or makes it when neither file is there. False with
// a reason when one is there and not ours or not a certificate.
bool red_certificado(const std::string& carpeta, CertificadoRed& cert, std::string* error);
