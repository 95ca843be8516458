// SPDX-License-Identifier: MIT
#include "archivo.h"

#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "estado_tablero.h"
#include "memoria_compartida.h"
#include "tablero.h"
#include "traduccion.h"

// Guards a verb's use of the board file at both ends. adjuntar lets archivo_usable look at the
// file first and calls tablero_abrir only if that agrees, so a file refused here is not attached.
// After the board calls, terminar compares tablero_omitidos with the count the verb took
// beforehand, and prints the verb's text only if none was missed.
std::string archivo_pedido;

bool omitido(uint32_t antes, const char* verbo) {
  if (tablero_omitidos() == antes) return false;
  fprintf(
      stderr,
      _("tablero: %s: the board could not be used, so this was not done (the reason is above)\n"),
      verbo);
  return true;
}

bool archivo_usable(const std::string& pedida, bool de_version) {
#ifdef _WIN32
  (void)pedida;
  (void)de_version;
  return true;
#else
  std::string ruta = pedida;
  // The first name found wins: the one asked for, then a non-empty IO_SIM_FILE, then the default
  // path.
  if (ruta.empty()) {
    const char* env = getenv("IO_SIM_FILE");
    if (env && *env) {
      ruta = env;
    } else {
      char defecto[4096], error[256];
      if (!memoria_ruta_defecto(defecto, sizeof defecto, error, sizeof error))
        return true;  // said on attach
      ruta = defecto;
    }
  }
  struct stat st;
  if (stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
    return true;  // attach decides
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the path since the stat.
  int fd = open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  uint32_t cabecera[16] = {};
  ssize_t leidos = pread(fd, cabecera, sizeof cabecera, 0);
  close(fd);
  // A file marked CABECERA_REHACER that has this version's number is still left to the attach.
  if (!de_version || leidos < 0 ||
      tablero_examinar(cabecera, static_cast<size_t>(leidos), static_cast<uint64_t>(st.st_size),
                       sizeof(EstadoTablero)) != CABECERA_REHACER ||
      cabecera[1] == TABLERO_VERSION)
    return true;
  fprintf(stderr,
          _("tablero: %s is a board file of %s version (%u; this one is %u): its trace cannot be "
            "read.\n"
            "'tablero reset' or any program of this version makes it a board at power-on.\n"),
          ruta.c_str(), cabecera[1] < TABLERO_VERSION ? _("an older") : _("a newer"), cabecera[1],
          TABLERO_VERSION);
  return false;
#endif
}

bool adjuntar(bool de_version) {
  return archivo_usable(archivo_pedido, de_version) &&
         tablero_abrir(archivo_pedido.empty() ? nullptr : archivo_pedido.c_str());
}

int terminar(uint32_t antes, const char* verbo, const std::string& salida) {
  if (omitido(antes, verbo)) return 1;
  fputs(salida.c_str(), stdout);
  return 0;
}
