#include "texto_io.h"

#if defined(RUZI_GETTEXT)
#include <dlfcn.h>
#include <libintl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {

std::once_flag atado;

bool carpeta(const std::string& ruta) {
  struct stat st;
  return stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A program that bound the domain itself keeps its choice; otherwise the catalogue is
// looked for beside this library: ../share/locale in the build tree, the installed
// locale folder seen from the library's own installed folder.
void atar() {
  const char* actual = bindtextdomain("ruzi", nullptr);
  if (actual && std::strcmp(actual, "/usr/share/locale") != 0) return;
  Dl_info info{};
  char real[PATH_MAX];
  if (dladdr(reinterpret_cast<void*>(&io_texto), &info) == 0 || !info.dli_fname ||
      !realpath(info.dli_fname, real))
    return;
  std::string dir(real);
  dir.erase(dir.rfind('/') + 1);
  for (const char* relativa : {"../share/locale", RUZI_LOCALE_DESDE_IO}) {
    std::string candidata = dir + relativa;
    if (relativa[0] && carpeta(candidata)) {
      bindtextdomain("ruzi", candidata.c_str());
      return;
    }
  }
}

}  // namespace

const char* io_texto(const char* texto) {
  std::call_once(atado, atar);
  return dgettext("ruzi", texto);
}
#elif defined(_WIN32)
#include "catalogo.h"

const char* io_texto(const char* texto) { return catalogo_traducir(texto); }
#else
const char* io_texto(const char* texto) { return texto; }
#endif
