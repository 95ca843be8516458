// SPDX-License-Identifier: MIT
#include "argumentos.h"

#include <string>

#include "convencion.h"
#include "numeros.h"
#include "traduccion.h"

// Builds the CLI11 validators for the verbs' arguments; each function returns an empty string to
// accept a value, or the error text to refuse it.
CLI::Validator no_vacio() {
  return CLI::Validator(
      [](std::string& s) -> std::string {
        return s.empty() ? std::string(_("an empty path is no file")) : "";
      },
      "", "PATH");
}

CLI::Validator encendido() { return CLI::IsMember({"on", "off"}); }

CLI::Validator numero_u_off(int64_t minimo, int64_t maximo) {
  CLI::Validator numero = cli_numero(minimo, maximo);
  std::string rango = numero_rango(minimo, maximo);
  return CLI::Validator(
      [numero](std::string& s) -> std::string {
        // Tested before the number check, which would refuse the word.
        if (s == "off") return "";
        std::string e = numero(s);
        return e.empty() ? "" : e + _(" or off");
      },
      rango + "|off", "VALUE");
}
