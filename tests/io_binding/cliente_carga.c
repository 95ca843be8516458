/* SPDX-License-Identifier: MIT */
/* A client of primitivas_talda that loads it by the path it is given, as given (relative,
 * through a symlink, a bare name for the loader's path), optionally moves to another
 * working directory once loaded, and sets the output byte to 90 with SALIDA.
 *   cliente_carga PATH [FOLDER]     exit 0 when the library and SALIDA were found */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: cliente_carga PATH [FOLDER]\n");
    return 2;
  }
  void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    fprintf(stderr, "cliente_carga: %s\n", dlerror());
    return 3;
  }
  if (argc > 2 && chdir(argv[2]) != 0) {
    perror("cliente_carga: chdir");
    return 4;
  }
  void (*salida)(int32_t);
  void* p = dlsym(h, "SALIDA");
  if (!p) return 5;
  *(void**)&salida = p;
  salida(90);
  return 0;
}
