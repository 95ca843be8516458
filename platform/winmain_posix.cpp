// SPDX-License-Identifier: MIT
// main() for Linux programs written with a WinMain entry: the program's instance, no
// previous instance, the arguments joined by spaces as the command line, SW_SHOWDEFAULT.
#include <string>

#include "ventanas.h"

int main(int argc, char** argv) {
  std::string linea;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) linea += ' ';
    linea += argv[i];
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, &linea[0], SW_SHOWDEFAULT);
}
