// SPDX-License-Identifier: MIT
// The TLS transport of tls:// as the stream client sees it: a module of its own
// (libio_tls.so, the only part of the io library that maps OpenSSL) beside libio.so,
// loaded the first time a board named tls:// is opened. Its one exported function hands
// over this table; the client checks the version and size before it calls anything.
// Plain C types only: the two sides are built together but loaded apart.
#pragma once

#include <stdint.h>

#define IO_TLS_MODULO "io_tls"         // the bare name: libio_tls.so
#define IO_TLS_SIMBOLO "io_tls_tabla"  // its one exported function
#define IO_TLS_VERSION 1

typedef struct TablaTls {
  int32_t version;  // IO_TLS_VERSION
  int32_t tamano;   // sizeof(TablaTls)
  // Connects to "HOST:PORT" (after tls://) and hands back one end of a socket pair that a
  // thread of the module pumps to and from TLS; -1 with the one line to say (without
  // "io: ") in error. cliente_tls.h says the rest.
  int32_t (*abrir)(const char* destino, char* error, int32_t largo);
  // Ends the pump of a descriptor abrir gave, and waits for its thread; the caller then
  // closes fd. Nothing for any other descriptor.
  void (*terminar)(int32_t fd);
  // The token for a network server into ficha (NUL-terminated): its length, 0 when none
  // is set (error says why when one was set but could not be read, else "").
  int32_t (*ficha)(char* ficha, int32_t largo, char* error, int32_t largo_error);
} TablaTls;

typedef const TablaTls* (*FuncionTablaTls)(void);
