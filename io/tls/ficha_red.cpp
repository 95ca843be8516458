// SPDX-License-Identifier: MIT
#include "ficha_red.h"

#include <cstdlib>

#include "carpeta_red.h"
#include "texto_io.h"

// Takes the token from the environment, or from a file when the first variable is unset or empty,
// and trims both the same way. An unreadable file gives "" and a reason.
std::string red_ficha(std::string* error) {
  std::string ficha;
  const char* v = std::getenv("IO_BOARD_TOKEN");
  if (v && v[0]) {
    ficha = v;
  } else if ((v = std::getenv("IO_BOARD_TOKEN_FILE")) && v[0]) {
    std::string fallo;
    if (!red_leer_secreto(v, ficha, 4096, &fallo)) {
      if (error) *error = std::string(_("the token file cannot be used")) + ": " + fallo;
      return "";
    }
  }
  // The file's first line, without spaces around it; the protocol carries up to 48 bytes.
  size_t fin = ficha.find('\n');
  if (fin != std::string::npos) ficha.resize(fin);
  // Cutting at the newline first leaves a CRLF file's '\r' last, where this loop drops it.
  while (!ficha.empty() && (ficha.back() == '\r' || ficha.back() == ' ' || ficha.back() == '\t'))
    ficha.pop_back();
  size_t ini = ficha.find_first_not_of(" \t");
  ficha = ini == std::string::npos ? "" : ficha.substr(ini);
  if (ficha.size() > 48) ficha.resize(48);
  return ficha;
}
