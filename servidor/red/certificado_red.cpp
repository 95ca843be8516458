// SPDX-License-Identifier: MIT
#include "certificado_red.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

#include "carpeta_red.h"
#include "huella_red.h"
#include "texto_io.h"

namespace {

// Copies the text out because the pointer BIO_get_mem_data gives belongs to the BIO and dies with
// BIO_free; an empty BIO gives an empty string.
std::string pem_de_bio(BIO* b) {
  char* datos = nullptr;
  long n = BIO_get_mem_data(b, &datos);
  return n > 0 ? std::string(datos, static_cast<size_t>(n)) : std::string();
}

// Builds key and certificate in memory, then writes both files. `ok` carries a failure past the
// later steps to the shared frees, so no file is written unless it is still true there.
bool hacer(const CertificadoRed& c, std::string* error) {
  EVP_PKEY* clave = EVP_EC_gen("P-256");
  X509* x = X509_new();
  bool ok = clave && x;
  if (ok) {
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(x, 2);
    unsigned char serie[8];
    FILE* u = std::fopen("/dev/urandom", "rb");
    ok = u && std::fread(serie, 1, sizeof serie, u) == sizeof serie;
    if (u) std::fclose(u);
    BIGNUM* bn = BN_bin2bn(serie, sizeof serie, nullptr);
    ok = ok && bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    // Starting an hour in the past lets a client whose clock runs slightly behind accept a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 10L * 365 * 24 * 3600);
    X509_NAME* nombre = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(nombre, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("ruzi board server"), -1, -1,
                               0);
    // The issuer equals the subject, as a self-signed certificate needs. Signing comes last
    // because the signature covers the fields set before it.
    X509_set_issuer_name(x, nombre);
    ok = ok && X509_set_pubkey(x, clave) && X509_sign(x, clave, EVP_sha256()) > 0;
  }
  std::string pem_clave, pem_cert;
  if (ok) {
    BIO* b = BIO_new(BIO_s_mem());
    ok = PEM_write_bio_PrivateKey(b, clave, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    pem_clave = pem_de_bio(b);
    BIO_free(b);
    b = BIO_new(BIO_s_mem());
    ok = ok && PEM_write_bio_X509(b, x) == 1;
    pem_cert = pem_de_bio(b);
    BIO_free(b);
  }
  X509_free(x);
  EVP_PKEY_free(clave);
  if (!ok) {
    if (error) *error = _("could not make a certificate (OpenSSL)");
    return false;
  }
  // The key first: a certificate without its key is never left alone.
  if (!red_crear_secreto(c.ruta_clave, pem_clave, error)) return false;
  if (!red_crear_secreto(c.ruta_certificado, pem_cert, error)) return false;
  return true;
}

}  // namespace

bool red_certificado(const std::string& carpeta, CertificadoRed& c, std::string* error) {
  c.ruta_certificado = carpeta + "/servidor.crt";
  c.ruta_clave = carpeta + "/servidor.key";
  c.nuevo = false;
  std::string pem, clave;
  bool falta_cert = false, falta_clave = false;
  bool hay_cert = red_leer_secreto(c.ruta_certificado, pem, 65536, error, &falta_cert);
  bool hay_clave = red_leer_secreto(c.ruta_clave, clave, 65536, error, &falta_clave);
  // A pair is made only when both files are absent. With servidor.key alone present, hay_clave is
  // true and hay_cert false, so the next branch returns false and the key stays as it was.
  if (!hay_cert && !hay_clave && falta_cert && falta_clave) {
    if (!hacer(c, error)) return false;
    c.nuevo = true;
    // Read back from disk, so that the fingerprint is that of the stored file.
    if (!red_leer_secreto(c.ruta_certificado, pem, 65536, error)) return false;
  } else if (!hay_cert || !hay_clave) {
    return false;  // one is missing or not ours: said in error, nothing is replaced
  }
  BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  if (!x) {
    if (error) *error = c.ruta_certificado + _(": not a certificate");
    return false;
  }
  c.huella = red_huella(x);
  X509_free(x);
  return true;
}
