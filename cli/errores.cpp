// SPDX-License-Identifier: MIT
#include "errores.h"

#include <cctype>
#include <cstdio>
#include <regex>
#include <vector>

#include "traduccion.h"

namespace {

// Rewrites a failed CLI11 parse as one translated sentence. cli_mensaje_error gives a leftover
// word to sobrante; failing that, it picks a branch by the error's class name and recovers names
// and values by matching CLI11's English text. The patterns depend on that exact wording, so they
// need checking whenever CLI11 changes; outside validation errors, text that fits none ends in the
// generic message. Templates take up to three texts in order, and formato cuts the result at 1023
// bytes.
std::string formato(const char* plantilla, const std::string& a, const std::string& b = "",
                    const std::string& c = "") {
  char texto[1024];
  std::snprintf(texto, sizeof texto, plantilla, a.c_str(), b.c_str(), c.c_str());
  return texto;
}

// The deepest verb given, where the arguments after it belong.
const CLI::App* verbo_dado(const CLI::App* app) {
  // Called without a filter, get_subcommands gives the subcommands found in the parse, not those
  // defined. With none parsed, the app itself is the answer.
  for (const CLI::App* sub : app->get_subcommands())
    if (sub->parsed()) return verbo_dado(sub);
  return app;
}

std::string verbos(const CLI::App* app) {
  std::string r;
  // CLI11 keeps option groups as subcommands without a name; unfiltered, they would leave empty
  // entries in the list.
  for (const CLI::App* sub : const_cast<CLI::App*>(app)->get_subcommands([](const CLI::App* s) {
         return !s->get_disabled() && !s->get_name().empty();
       }))
    r += (r.empty() ? "" : ", ") + sub->get_name();
  return r;
}

bool parece_numero(const std::string& s) {
  // "-5" and "-.5" count as numbers, so sobrante calls them unexpected arguments rather than
  // unknown options; "-" and "-x" do not.
  return s.size() > 1 && s[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(s[1])) || s[1] == '.');
}

std::string sobrante(const CLI::App* app, const std::string& palabra) {
  const CLI::App* donde = verbo_dado(app);
  if (palabra.size() > 1 && palabra[0] == '-' && !parece_numero(palabra)) {
    // An option of the tool given after a verb: CLI11 takes it as the verb's.
    std::string nombre = palabra.substr(0, palabra.find('='));
    // Options are looked up by bare name, so "--x=3" is sought as "--x". The search starts at the
    // parent because the verb itself did not take the option.
    for (const CLI::App* a = donde->get_parent(); a; a = a->get_parent())
      if (a->get_option_no_throw(nombre))
        return formato(_("option '%s' goes before the verb"), nombre);
    return formato(_("unknown option '%s'"), palabra);
  }
  // The word is called a wrong verb only where a verb could still stand: some are defined here and
  // none was chosen.
  if (!verbos(donde).empty() && donde->get_subcommands().empty())
    return formato(_("'%s' is not a verb; the verbs are: %s"), palabra, verbos(donde));
  return formato(_("unexpected argument '%s'"), palabra);
}

// The option or argument CLI11 names, with its description when it has one.
std::string descrito(const CLI::App* app, const std::string& nombre) {
  const CLI::App* donde = verbo_dado(app);
  // Goes from the deepest verb up to the tool; an option without a description does not stop the
  // search.
  for (const CLI::App* a = donde; a; a = a->get_parent()) {
    const CLI::Option* o = a->get_option_no_throw(nombre);
    if (o && !o->get_description().empty())
      return formato(_("'%s': %s"), nombre, o->get_description());
  }
  return "'" + nombre + "'";
}

// The text of one of CLI11's own checks, in our words.
std::string comprobacion(const std::string& m) {
  std::smatch g;
  static const std::regex rango("^Value (.*) not in range (.*) to (.*)$");
  static const std::regex conjunto("^(.*) not in \\{(.*)\\}$");
  static const std::regex archivo("^(?:File|Directory|Path) does not exist: (.*)$");
  // "Value 9 not in range 1 to 8" becomes "'9' is not in 1..8".
  if (std::regex_match(m, g, rango)) return formato(_("'%s' is not in %s..%s"), g[1], g[2], g[3]);
  if (std::regex_match(m, g, conjunto)) return formato(_("'%s' is not one of %s"), g[1], g[2]);
  if (std::regex_match(m, g, archivo)) return formato(_("'%s': no such file or folder"), g[1]);
  return m;  // our own validators' text, already in the user's language
}

}  // namespace

std::string cli_mensaje_error(const CLI::App* app, const CLI::Error& e) {
  // CLI11 checks what is missing before what is left over: the word the user got wrong
  // comes first, since it is often why something seems missing.
  std::vector<std::string> sobran = app->remaining(true);
  if (!sobran.empty()) return sobrante(app, sobran.front());

  // The matches in g point into this string, so it must be a named copy that outlives them.
  const std::string m = e.what();
  const std::string tipo = e.get_name();
  std::smatch g;
  if (tipo == "RequiredError") {
    static const std::regex falta("^(.*) is required$");
    if (std::regex_match(m, g, falta)) {
      // CLI11 reports a missing verb with the same wording as a missing option, using this phrase
      // as the name.
      if (g[1] == "A subcommand")
        return formato(_("a verb is missing; the verbs are: %s"), verbos(verbo_dado(app)));
      return formato(_("missing %s"), descrito(app, g[1]));
    }
  } else if (tipo == "ValidationError") {
    // The name ends at the first colon, so the rest may hold more of them. "N: Value 9 not in
    // range 1 to 8" gives "N" and a text that comprobacion turns into "'9' is not in 1..8".
    static const std::regex nombrado("^([^:]+): (.*)$");
    if (std::regex_match(m, g, nombrado)) return g[1].str() + ": " + comprobacion(g[2]);
    return comprobacion(m);
  } else if (tipo == "ConversionError") {
    static const std::regex convertir("^Could not convert: (.*) = (.*)$");
    static const std::regex permitido("^The value (.*) is not an allowed value for (.*)$");
    static const std::regex bandera("^(.*): too many inputs for a flag$");
    if (std::regex_match(m, g, convertir))
      return formato(_("%s: '%s' is not a valid value"), g[1], g[2]);
    // This pattern captures the value before the name, so the groups are swapped to keep the name
    // first in the message.
    if (std::regex_match(m, g, permitido))
      return formato(_("%s: '%s' is not a valid value"), g[2], g[1]);
    if (std::regex_match(m, g, bandera)) return formato(_("%s takes no value"), g[1]);
  } else if (tipo == "ArgumentMismatch") {
    static const std::regex valor("^(.*): [0-9]+ required .* missing$");
    static const std::regex cuantos(
        "^Expected (?:exactly|at least) ([0-9]+) arguments to (.*), got ([0-9]+)$");
    if (std::regex_match(m, g, valor)) return formato(_("%s needs a value"), g[1]);
    // "Expected exactly 2 arguments to --x, got 1" becomes "--x takes 2 values, got 1".
    if (std::regex_match(m, g, cuantos))
      return formato(_("%s takes %s values, got %s"), g[2], g[1], g[3]);
  } else if (tipo == "RequiresError") {
    static const std::regex pide("^(.*) requires (.*)$");
    if (std::regex_match(m, g, pide)) return formato(_("%s needs %s too"), g[1], g[2]);
  } else if (tipo == "ExcludesError") {
    static const std::regex excluye("^(.*) excludes (.*)$");
    if (std::regex_match(m, g, excluye))
      return formato(_("%s and %s cannot be given together"), g[1], g[2]);
  } else if (tipo == "ExtrasError") {
    static const std::regex extra(
        "^The following arguments? (?:was|were) not expected: ([^ ]*).*$");
    if (std::regex_match(m, g, extra)) return sobrante(app, g[1]);
  }
  // The text goes in as an argument, not as the template, so a '%' typed by the user is printed as
  // it is.
  return formato(_("bad usage: %s"), m);
}
