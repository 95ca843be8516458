// SPDX-License-Identifier: MIT
#include "texto_io.h"

#if defined(RUZI_GETTEXT)
#include <dlfcn.h>
#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {

std::once_flag atado;
// True when the program set no locale of its own (LC_MESSAGES is "C"): a Python program,
// or a student's C program, still gets the io: messages in the language of the user's
// environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). A program that chose a locale keeps it.
bool del_entorno = false;

bool carpeta(const std::string& ruta) {
  struct stat st;
  return stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A program that bound the domain itself keeps its choice; otherwise the catalogue is
// looked for beside this library: locale/ where the Python package carries it with the
// library, ../share/locale in the build tree, the installed locale folder seen from the
// library's own installed folder.
void atar() {
  const char* elegido = setlocale(LC_MESSAGES, nullptr);
  if (elegido && (std::strcmp(elegido, "C") == 0 || std::strcmp(elegido, "POSIX") == 0))
    del_entorno = true;
  const char* actual = bindtextdomain("ruzi", nullptr);
  if (actual && std::strcmp(actual, "/usr/share/locale") != 0) return;
  Dl_info info{};
  char real[PATH_MAX];
  if (dladdr(reinterpret_cast<void*>(&io_texto), &info) == 0 || !info.dli_fname ||
      !realpath(info.dli_fname, real))
    return;
  std::string dir(real);
  dir.erase(dir.rfind('/') + 1);
  for (const char* relativa : {"locale", "../share/locale", RUZI_LOCALE_DESDE_IO}) {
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
  // Made for each message (they are few): a locale kept for the process would outlive an
  // unloaded library, or be freed under a thread still saying something at exit.
  locale_t entorno = del_entorno ? newlocale(LC_MESSAGES_MASK, "", nullptr) : nullptr;
  if (!entorno) return dgettext("ruzi", texto);
  // Only this thread, only for this look-up: the program's own locale is not touched. The
  // text returned lives in the loaded catalogue, not in the locale.
  locale_t antes = uselocale(entorno);
  const char* r = dgettext("ruzi", texto);
  uselocale(antes);
  freelocale(entorno);
  return r;
}
#elif defined(_WIN32)
#include "catalogo.h"

const char* io_texto(const char* texto) { return catalogo_traducir(texto); }
#else
const char* io_texto(const char* texto) { return texto; }
#endif
