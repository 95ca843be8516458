// SPDX-License-Identifier: MIT
// Linux side of aviso.h: the line on standard error; a desktop program's errors go to its
// session's log from there.
#include "aviso.h"

#include <stdarg.h>
#include <stdio.h>

void aviso_problema(const char*, const char* formato, ...) {
  va_list a;
  va_start(a, formato);
  vfprintf(stderr, formato, a);
  va_end(a);
  fputc('\n', stderr);
  fflush(stderr);
}

void aviso_linea(const char* formato, ...) {
  va_list a;
  va_start(a, formato);
  vfprintf(stderr, formato, a);
  va_end(a);
  fputc('\n', stderr);
  fflush(stderr);
}

void aviso_esperar() {}

bool aviso_en_ventana() { return false; }
