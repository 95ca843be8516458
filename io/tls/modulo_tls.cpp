// SPDX-License-Identifier: MIT
// libio_tls.so's one entry point: the table of tabla_tls.h over cliente_tls.h and ficha_red.h.
#include <cstdio>
#include <string>

#include "cliente_tls.h"
#include "ficha_red.h"
#include "tabla_tls.h"

namespace {

// Wraps the C++ client in plain C functions, reached through one constant table. Strings cross as
// copies into the caller's buffers, cut to fit and NUL-terminated, so neither side frees the
// other's memory.
void copiar(const std::string& s, char* destino, int32_t largo) {
  if (destino && largo > 0) std::snprintf(destino, static_cast<size_t>(largo), "%s", s.c_str());
}

int32_t abrir(const char* destino, char* error, int32_t largo) {
  std::string fallo;
  int fd = cliente_tls_abrir(destino, &fallo);
  if (fd < 0) copiar(fallo, error, largo);
  return fd;
}

void terminar(int32_t fd) { cliente_tls_terminar(fd); }

int32_t ficha(char* destino, int32_t largo, char* error, int32_t largo_error) {
  std::string fallo;
  std::string f = red_ficha(&fallo);
  copiar(fallo, error, largo_error);
  // A token needs room for its NUL: 48 bytes fit only when largo is at least 49. A longer one
  // becomes "" and 0, never a cut token.
  if (static_cast<int32_t>(f.size()) >= largo) f.clear();
  copiar(f, destino, largo);
  return static_cast<int32_t>(f.size());
}

const TablaTls tabla = {IO_TLS_VERSION, sizeof(TablaTls), abrir, terminar, ficha};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TablaTls* io_tls_tabla(void) {
  return &tabla;
}
