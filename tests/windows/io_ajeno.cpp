// SPDX-License-Identifier: MIT
// Another program's io.dll: a valid 32-bit DLL whose port entry points carry their stdcall
// decoration (PortOut@8, PortIn@4), so that no plain PortOut or PortIn is found in it.
// Each call leaves a line in the file RUZI_AJENO_MARCA names: the binding must make none.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void marcar(const char* que) {
  const char* marca = std::getenv("RUZI_AJENO_MARCA");
  if (!marca) return;
  if (FILE* f = std::fopen(marca, "a")) {
    std::fprintf(f, "%s\n", que);
    std::fclose(f);
  }
}
}  // namespace

extern "C" __declspec(dllexport) void __stdcall PortOut(int32_t, int32_t) { marcar("PortOut"); }
extern "C" __declspec(dllexport) int32_t __stdcall PortIn(int32_t) {
  marcar("PortIn");
  return 0;
}
