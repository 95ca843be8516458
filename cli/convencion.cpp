// SPDX-License-Identifier: MIT
#include "convencion.h"

#include <cstdio>
#include <iostream>

#include "errores.h"
#include "formato.h"
#include "numeros.h"
#include "traduccion.h"

// Gives every tool the same CLI11 setup and turns a parse into an exit status. cli_preparar
// installs a FormatoRuzi, which cli_uso later fetches back from the app, so it has to run first.
// During cli_analizar the validators from cli_numero and cli_real check the arguments; a failure
// is printed by app.exit through the failure message set here, which joins cli_mensaje_error and
// cli_pista. cli_byte and cli_lineas only turn bytes into text.
void cli_preparar(CLI::App& app, const char* programa) {
  app.name(programa);
  // One layout for every tool, its headings in the user's language too; the verbs inherit
  // it (set before they are added).
  auto formato_propio = std::make_shared<FormatoRuzi>();
  app.formatter(formato_propio);
  CLI::FormatterBase* formato = formato_propio.get();
  formato->label("Usage", _("usage"));
  formato->label("OPTIONS", _("OPTIONS"));
  formato->label("Options", _("Options"));
  formato->label("Positionals", _("Arguments"));
  formato->label("REQUIRED", _("REQUIRED"));
  formato->label("Excludes", _("Excludes"));
  formato->label("Needs", _("Needs"));
  // A tool's subcommands are its verbs.
  formato->label("SUBCOMMAND", _("VERB"));
  formato->label("SUBCOMMANDS", _("VERBS"));
  formato->label("Subcommands", _("Verbs"));
  app.set_help_flag("-h,--help", _("Print this help and exit"));
  app.set_version_flag("-V,--version", std::string(programa) + " " + RUZI_VERSION,
                       _("Print the version and exit"));
  std::string nombre = programa;
  // The name is captured as a copy because this runs later, from app.exit, when the local string
  // is gone.
  app.failure_message([nombre](const CLI::App* a, const CLI::Error& e) {
    return nombre + ": " + cli_mensaje_error(a, e) + "\n" + cli_pista(nombre.c_str()) + "\n";
  });
}

void cli_uso(CLI::App& app, const std::string& lineas) {
  auto formato = std::dynamic_pointer_cast<FormatoRuzi>(app.get_formatter());
  // The lines are stored under this app's address, which make_usage looks up; with another kind of
  // formatter the call does nothing.
  if (formato) formato->poner_uso(&app, lineas);
}

std::string cli_pista(const char* programa) {
  char pista[256];
  std::snprintf(pista, sizeof pista, _("Run '%s --help' for usage."), programa);
  return pista;
}

int cli_mal_uso(const char* programa, const std::string& que) {
  std::fprintf(stderr, "%s: %s\n%s\n", programa, que.c_str(), cli_pista(programa).c_str());
  return CLI_USO;
}

int cli_analizar(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // CLI11 throws for help and version too. Success derives from ParseError, so this handler must
    // stay first, or both would end with CLI_USO.
    app.exit(e);
    return 0;
  } catch (const CLI::ParseError& e) {
    // The code app.exit returns is dropped, since CLI11 has a different one for each kind of
    // error.
    app.exit(e);
    return CLI_USO;
  }
  return -1;
}

CLI::Validator cli_numero(int64_t minimo, int64_t maximo) {
  std::string rango = numero_rango(minimo, maximo);
  return CLI::Validator(
      [minimo, maximo, rango](std::string& texto) -> std::string {
        int64_t v;
        if (!numero_leer(texto, minimo, maximo, &v)) return numero_error(texto, minimo, maximo);
        // CLI11 converts what is left here: "0x10" becomes "16" and "010" becomes "10".
        texto = std::to_string(v);
        return "";
      },
      rango, "NUMERO");
}

CLI::Validator cli_real(double minimo, double maximo) {
  char rango[64];
  std::snprintf(rango, sizeof rango, "%g..%g", minimo, maximo);
  std::string r = rango;
  return CLI::Validator(
      [minimo, maximo, r](std::string& texto) -> std::string {
        double v;
        if (!real_leer(texto, minimo, maximo, &v))
          return "'" + texto + "' " + _("is not a number in") + " " + r;
        return "";
      },
      r, "REAL");
}

std::string cli_lineas(uint8_t byte) {
  std::string r;
  for (int n = 1; n <= 8; ++n) {
    // Line n is bit n-1: 0x05 has bits 0 and 2 set, which gives "1,3".
    if (!(byte & (1u << (n - 1)))) continue;
    if (!r.empty()) r += ',';
    r += std::to_string(n);
  }
  return r.empty() ? _("none") : r;
}

std::string cli_byte(uint8_t byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  bool ninguna = byte == 0;
  return std::string(hex) + " (" + (ninguna ? "" : std::string(_("lines")) + " ") +
         cli_lineas(byte) + ")";
}
