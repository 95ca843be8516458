// SPDX-License-Identifier: MIT
// Where libio_tls.so comes from: only here, only when tls:// is opened, so that no other
// program that loads the io library maps a TLS library.
#include "cargar_tls.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "plataforma.h"
#include "texto_io.h"

namespace {

std::mutex cerrojo;
const TablaTls* tabla = nullptr;

}  // namespace

const TablaTls* tls_cargar(char* error, int32_t largo) {
  std::lock_guard<std::mutex> l(cerrojo);
  if (tabla) return tabla;
  char archivo[64];
  plataforma_nombre_archivo(IO_TLS_MODULO, archivo, sizeof archivo);
  // Each attempt looks again: a module installed while the program runs is taken.
  MODULO m = plataforma_cargar(IO_TLS_MODULO);
  if (!m) {
    std::snprintf(error, static_cast<size_t>(largo),
                  _("the TLS transport %s cannot be loaded (said above)"), archivo);
    return nullptr;
  }
  FuncionTablaTls f = reinterpret_cast<FuncionTablaTls>(plataforma_simbolo(m, IO_TLS_SIMBOLO));
  const TablaTls* t = f ? f() : nullptr;
  if (!t || t->version != IO_TLS_VERSION || t->tamano != static_cast<int32_t>(sizeof(TablaTls)) ||
      !t->abrir || !t->terminar || !t->ficha) {
    std::snprintf(
        error, static_cast<size_t>(largo),
        _("the TLS transport %s is not the one of this io library (another version): reinstall"),
        archivo);
    plataforma_liberar(m);
    return nullptr;
  }
  tabla = t;  // never given back: its pump may still run when the stream's owner goes
  return tabla;
}
