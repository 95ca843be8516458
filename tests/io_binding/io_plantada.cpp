// SPDX-License-Identifier: MIT
// A planted libio.so: leaves a mark the moment it is loaded or called.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void marcar(const char* por) {
  const char* ruta = getenv("IO_MARCA");
  if (!ruta) return;
  if (FILE* f = fopen(ruta, "a")) {
    fprintf(f, "%s\n", por);
    fclose(f);
  }
}
__attribute__((constructor)) void al_cargar() { marcar("loaded"); }
}  // namespace

extern "C" __attribute__((visibility("default"))) void PortOut(int32_t, int32_t) {
  marcar("PortOut");
}
extern "C" __attribute__((visibility("default"))) int32_t PortIn(int32_t) {
  marcar("PortIn");
  return 0;
}
