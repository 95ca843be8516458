// SPDX-License-Identifier: MIT
#include "traduccion.h"

#if defined(RUZI_GETTEXT)
#include <clocale>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

void traduccion_iniciar(const char*) {
  std::setlocale(LC_ALL, "");
  // Numbers are read and printed the same whatever the locale says about decimal points.
  std::setlocale(LC_NUMERIC, "C");
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string dir(exe);
    dir.erase(dir.rfind('/') + 1);
    std::string cerca = dir + "../share/locale";
    struct stat st;
    if (stat(cerca.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      bindtextdomain("ruzi", cerca.c_str());
      return;
    }
  }
#if defined(RUZI_DIR_LOCALE)
  bindtextdomain("ruzi", RUZI_DIR_LOCALE);
#endif
}
#elif defined(_WIN32)
#include <windows.h>

#include <cstdlib>

namespace {
UINT pagina_antes = 0;
void devolver_pagina() {
  if (pagina_antes) SetConsoleOutputCP(pagina_antes);
}
}  // namespace

// The messages are UTF-8; the console's own code page (850, 1252...) is given back at exit.
void traduccion_iniciar(const char*) {
  UINT actual = GetConsoleOutputCP();
  if (actual == 0 || actual == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  pagina_antes = actual;
  std::atexit(devolver_pagina);
}
#else
void traduccion_iniciar(const char*) {}
#endif
