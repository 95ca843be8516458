// SPDX-License-Identifier: MIT
#include "formato.h"

#include <sstream>

std::string FormatoRuzi::make_help(const CLI::App* app, std::string nombre,
                                   CLI::AppFormatMode modo) const {
  if (modo == CLI::AppFormatMode::Sub) return make_expanded(app);
  std::stringstream s;
  s << make_usage(app, nombre);
  std::string descripcion = make_description(app);
  if (!descripcion.empty()) s << descripcion;
  s << make_positionals(app) << make_groups(app, modo) << make_subcommands(app, modo);
  s << '\n' << make_footer(app);
  return s.str();
}

std::string FormatoRuzi::make_option_opts(const CLI::Option* opcion) const {
  // CLI11's names of C++ types are not words of ours: a number is N, a real REAL.
  std::string r = CLI::Formatter::make_option_opts(opcion);
  for (const char* tipo : {" UINT", " INT", " FLOAT"}) {
    std::string t = tipo;
    if (r.compare(0, t.size(), t) == 0 &&
        (r.size() == t.size() || r[t.size()] == ':' || r[t.size()] == ' '))
      r.replace(0, t.size(), t == " FLOAT" ? " REAL" : " N");
  }
  return r;
}

std::string FormatoRuzi::make_group(std::string grupo, bool posicional,
                                    std::vector<const CLI::Option*> opciones) const {
  // The options' group is a name, not a label: CLI11's default one is said in our words.
  if (grupo == "Options") grupo = get_label("Options");
  return CLI::Formatter::make_group(grupo, posicional, opciones);
}

std::string FormatoRuzi::make_subcommands(const CLI::App* app, CLI::AppFormatMode modo) const {
  // CLI11 heads them with their group's name, not a label: a tool's subcommands are its verbs.
  std::string r = CLI::Formatter::make_subcommands(app, modo);
  const std::string suyo = "\nSubcommands:\n";
  size_t i = r.find(suyo);
  if (i != std::string::npos) r.replace(i, suyo.size(), "\n" + get_label("Subcommands") + ":\n");
  return r;
}

std::string FormatoRuzi::make_usage(const CLI::App* app, std::string nombre) const {
  auto propio = usos_.find(app);
  if (propio == usos_.end()) return CLI::Formatter::make_usage(app, nombre);
  // Later lines line up under the first one's command.
  std::string etiqueta = get_label("Usage") + ": ";
  std::string r, linea;
  std::istringstream lineas(propio->second);
  bool primera = true;
  while (std::getline(lineas, linea)) {
    r += (primera ? etiqueta : std::string(etiqueta.size(), ' ')) + linea + "\n";
    primera = false;
  }
  return r;
}
