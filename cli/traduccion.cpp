/*
 * Sets the process's locale and tells gettext where the "ruzi" catalogue is; without RUZI_GETTEXT
 * it does nothing.
 */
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
  // readlink adds no terminator, so one byte is kept for it.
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
#else
void traduccion_iniciar(const char*) {}
#endif
