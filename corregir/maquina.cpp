// SPDX-License-Identifier: MIT
#include "maquina.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "aislamiento.h"
#include "lanzamiento.h"
#include "traduccion.h"

namespace fs = std::filesystem;

namespace {

// False only where the kernel says no user namespace may be made.
bool espacios_de_usuario() {
  // A file that is missing or cannot be read as a number counts as permission; a readable 0 is
  // what refuses.
  std::ifstream f("/proc/sys/user/max_user_namespaces");
  long n = -1;
  return !(f >> n) || n > 0;
}

}  // namespace

bool maquina_aisla(std::string* motivo, bool completa) {
  // -1 means not tried yet. The first call does the work and later ones return its answer and
  // reason, whatever completa they pass, so that first call decides whether a full trial backs the
  // answer. Forked workers inherit both values.
  static int resultado = -1;
  static std::string razon;
  if (resultado < 0) {
    // Set before the checks, so a branch that fails has just its reason to give.
    resultado = 0;
    char plantilla[] = "/tmp/corregir-prueba-XXXXXX";
    Lanzamiento bwrap;
    bwrap.comando = {"bwrap"};
    if (aislamiento_arranque().empty())
      razon = _("corregir-arranque is not installed beside corregir");
    else if (!proceso_ejecutable(bwrap))
      razon = _("bwrap (bubblewrap) is not installed, or not in PATH");
    else if (!espacios_de_usuario())
      razon = _("user namespaces are off (/proc/sys/user/max_user_namespaces is 0)");
    else if (!completa)
      // Tried here, once, before any worker is forked: each then knows where its folder goes.
      resultado = (aislamiento_tmpfs_propio(), 1);
    else if (!mkdtemp(plantilla))
      razon = std::string("/tmp: ") + std::strerror(errno);
    else {
      // The trial goes through lanzamiento_hacer with aislar set, as an isolated run does, with
      // `true` as a harmless command. Its errors go to a file in the temporary folder, which is
      // read back before the folder is removed.
      Lanzamiento l;
      l.comando = {"true"};
      l.carpeta = plantilla;
      l.aislar = true;
      l.archivo_salida = "/dev/null";
      l.archivo_errores = std::string(plantilla) + "/errores";
      l.uid = aislamiento_uid_corrida();
      aislamiento_ceder(plantilla, l.uid);
      std::string error;
      int fd = -1;
      pid_t pid = lanzamiento_hacer(l, &error, &fd);
      FinProceso fin;
      if (pid < 0)
        razon = error;
      else if (!proceso_esperar(pid, 10000, &fin)) {
        proceso_parar_grupo(pid, 100, &fin);
        razon = _("bwrap did not start within 10 s");
      } else {
        proceso_leer_estado(fd, &fin);
        // Marks the descriptor as dealt with, so the close below acts just on the paths where the
        // report was not read, such as the timeout.
        fd = -1;
        // The exit status counts only if fin.sabido is set as well; otherwise the sandbox is taken
        // as unusable.
        resultado = fin.sabido && fin.salio && fin.estado == 0;
        if (!resultado) {
          std::ifstream f(l.archivo_errores);
          std::string linea;
          std::getline(f, linea);
          razon = std::string(_("bwrap cannot make the sandbox here")) +
                  (linea.empty() ? "" : ": " + linea);
        }
      }
      if (fd >= 0) close(fd);
      std::error_code ec;
      fs::remove_all(plantilla, ec);
    }
  }
  if (motivo) *motivo = razon;
  return resultado == 1;
}

std::string maquina_cgroup() {
  std::ifstream f("/proc/self/cgroup");
  std::string linea;
  while (std::getline(f, linea)) {
    if (linea.rfind("0::", 0) != 0) continue;
    // Drops the "0::" that marks the cgroup v2 entry: "0::/a/b" becomes "/sys/fs/cgroup/a/b". Root
    // is refused below because access() grants it writing whatever the permissions, which would
    // tell nothing about delegation.
    std::string ruta = "/sys/fs/cgroup" + linea.substr(3);
    // Delegated: we may create a child and move processes into it.
    if (access((ruta + "/cgroup.procs").c_str(), W_OK) == 0 && access(ruta.c_str(), W_OK) == 0 &&
        getuid() != 0)
      return ruta;
  }
  return "";
}
