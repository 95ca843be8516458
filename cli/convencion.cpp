#include "convencion.h"

#include <cstdio>
#include <iostream>

#include "numeros.h"
#include "traduccion.h"

void cli_preparar(CLI::App& app, const char* programa) {
  app.name(programa);
  // CLI11's own headings, in the user's language too.
  CLI::FormatterBase* formato = app.get_formatter().get();
  formato->label("Usage", _("Usage"));
  formato->label("OPTIONS", _("OPTIONS"));
  formato->label("Options", _("Options"));
  formato->label("Positionals", _("Positionals"));
  formato->label("REQUIRED", _("REQUIRED"));
  formato->label("SUBCOMMAND", _("SUBCOMMAND"));
  formato->label("SUBCOMMANDS", _("SUBCOMMANDS"));
  formato->label("Subcommands", _("Subcommands"));
  app.set_help_flag("-h,--help", _("Print this help and exit"));
  app.set_version_flag("-V,--version", std::string(programa) + " " + RUZI_VERSION,
                       _("Print the version and exit"));
  std::string nombre = programa;
  app.failure_message([nombre](const CLI::App*, const CLI::Error& e) {
    char pista[256];
    std::snprintf(pista, sizeof pista, _("Run '%s --help' for usage."), nombre.c_str());
    return nombre + ": " + e.what() + "\n" + pista + "\n";
  });
}

int cli_analizar(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    app.exit(e);
    return 0;
  } catch (const CLI::ParseError& e) {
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
        if (!numero_leer(texto, minimo, maximo, &v))
          return "'" + texto + "' " + _("is not a number in") + " " + rango + " " +
                 _("(decimal, 0x hex or 0b binary)");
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
