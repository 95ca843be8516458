// SPDX-License-Identifier: MIT
#include "lanzamiento.h"

#include "aislamiento.h"
#include "traduccion.h"

pid_t lanzamiento_hacer(const Lanzamiento& l, std::string* error, int* estado) {
  if (l.comando.empty()) {
    *error = _("no command to run");
    return -1;
  }
  Orden o;
  if (l.aislar) {
    if (!aislamiento_preparar(l, &o, error)) return -1;
  } else {
    // Inside the sandbox a failed exec is the launcher's word; outside it is checked first.
    if (!proceso_ejecutable(l)) {
      *error = std::string(_("cannot run ")) + l.comando[0] + ": " + _("no such executable file");
      return -1;
    }
    o.palabras = l.comando;
  }
  return proceso_arrancar(l, &o, error, estado);
}
