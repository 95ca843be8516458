// SPDX-License-Identifier: MIT
#include "conocidos_red.h"

#include <cstdio>
#include <sstream>

#include "carpeta_red.h"
#include "texto_io.h"

// Checks a server's fingerprint against a text file of "name fingerprint" lines, read whole on
// each call. The first line for the name decides: an equal fingerprint passes, another is refused
// and the file stays untouched. Without such a line the pair is added, and success is reported
// only once the file is stored.
bool red_comprobar_huella(const std::string& quien, const std::string& huella, std::string* error) {
  std::string fallo;
  std::string carpeta = red_carpeta(&fallo);
  if (carpeta.empty()) {
    *error = std::string(_("cannot keep the server's fingerprint")) + ": " + fallo;
    return false;
  }
  std::string ruta = carpeta + RED_SEPARADOR + "servidores_conocidos";
  std::string texto;
  bool falta = false;
  // A missing file is no failure: the search finds nothing and the first pin follows.
  if (!red_leer_secreto(ruta, texto, 1 << 20, &fallo, &falta) && !falta) {
    *error = fallo;
    return false;
  }
  std::istringstream in(texto);
  std::string linea;
  while (std::getline(in, linea)) {
    std::istringstream l(linea);
    std::string q, h;
    if (!(l >> q >> h) || q != quien) continue;
    if (h == huella) return true;
    // One line the size of the client's message (no fingerprints: the pinned one is in the file).
    *error = std::string(_("the server's certificate changed: refused")) + " (" +
             _("if the teacher made a new one, remove the line of") + " " + quien + " " +
             _("from") + " " + ruta + ")";
    return false;
  }
  // Earlier lines are written back too, so other servers keep their pins.
  texto += quien + " " + huella + "\n";
  if (!red_reemplazar_secreto(ruta, texto, &fallo)) {
    *error = fallo;
    return false;
  }
  std::fprintf(stderr, "io: tls://%s: %s %s\n", quien.c_str(),
               _("first connection: pinned the server's certificate"), huella.c_str());
  return true;
}
