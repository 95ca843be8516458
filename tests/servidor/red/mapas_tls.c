/* SPDX-License-Identifier: MIT */
/* A program on libio.so alone, loaded by its path as the board binding loads it: one
 * write and one read on the board IO_BOARD names, and whether a TLS library (libssl,
 * libcrypto) is mapped in this process before the first access and after it.
 *   mapas_tls LIBIO VALUE    prints "before: no|yes", "read: N", "after: no|yes" */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* tls_mapeada(void) {
  FILE* f = fopen("/proc/self/maps", "re");
  char linea[4096];
  int hay = 0;
  if (!f) return "unknown";
  while (fgets(linea, sizeof linea, f))
    if (strstr(linea, "/libssl.so") || strstr(linea, "/libcrypto.so")) hay = 1;
  fclose(f);
  return hay ? "yes" : "no";
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: mapas_tls LIBIO VALUE\n");
    return 2;
  }
  printf("before: %s\n", tls_mapeada());
  void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    fprintf(stderr, "mapas_tls: %s\n", dlerror());
    return 3;
  }
  void (*sacar)(int32_t, int32_t);
  int32_t (*traer)(int32_t);
  void* p = dlsym(h, "PortOut");
  void* q = dlsym(h, "PortIn");
  if (!p || !q) return 4;
  *(void**)&sacar = p;
  *(void**)&traer = q;
  printf("loaded: %s\n", tls_mapeada());
  sacar(890, 7);
  sacar(888, atoi(argv[2]));
  printf("read: %d\n", (int)traer(888));
  printf("after: %s\n", tls_mapeada());
  fflush(stdout);
  return 0;
}
