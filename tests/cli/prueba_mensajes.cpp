// SPDX-License-Identifier: MIT
// CLI11's usage errors in our words (errores.h), the number messages (numeros.h), and the
// one help layout (formato.h), on a small tool with options, arguments and verbs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convencion.h"
#include "errores.h"
#include "numeros.h"

namespace {

struct Herramienta {
  CLI::App app{"A tool for the tests."};
  int32_t n = 0, m = 0;
  std::string archivo;
  bool a = false, b = false;
  Herramienta() {
    cli_preparar(app, "prueba");
    app.add_option("--file", archivo, "the board file")->type_name("PATH");
    auto* oa = app.add_flag("--a", a, "one way");
    auto* ob = app.add_flag("--b", b, "the other way");
    oa->excludes(ob);
    app.require_subcommand(1, 1);
    CLI::App* get = app.add_subcommand("get", "one value");
    get->add_option("N", n, "the input")->required()->transform(cli_numero(1, 8));
    app.add_subcommand("show", "everything");
  }
  // The message of a failed parse of `args` (program name first), "" when it passes.
  std::string mensaje(std::vector<const char*> args) {
    args.insert(args.begin(), "prueba");
    try {
      app.parse(int(args.size()), const_cast<char**>(args.data()));
    } catch (const CLI::ParseError& e) {
      return cli_mensaje_error(&app, e);
    }
    return "";
  }
};

struct Caso {
  std::vector<const char*> args;
  const char* mensaje;
};

TEST(Mensajes, LosDeCli11EnNuestrasPalabras) {
  const Caso casos[] = {
      {{"get", "3"}, ""},
      {{"--bogus", "get", "3"}, "unknown option '--bogus'"},
      // The word the user got wrong comes first, not the verb CLI11 missed because of it.
      {{"input", "3"}, "'input' is not a verb; the verbs are: get, show"},
      {{"get", "3", "4"}, "unexpected argument '4'"},
      {{"get"}, "missing 'N': the input"},
      {{}, "a verb is missing; the verbs are: get, show"},
      {{"get", "9"}, "N: '9' is outside 1..8"},
      {{"get", "010"}, "N: '010' is 10, outside 1..8"},
      {{"get", "0x9"}, "N: '0x9' is 9, outside 1..8"},
      {{"get", "x"}, "N: 'x' is not a number in 1..8 (decimal, 0x hex or 0b binary)"},
      {{"--file"}, "--file needs a value"},
      {{"get", "3", "--file", "x"}, "option '--file' goes before the verb"},
      {{"--a", "--b", "show"}, "--a and --b cannot be given together"},
  };
  for (const Caso& c : casos) {
    Herramienta h;
    std::string junto;
    for (const char* a : c.args) junto += std::string(a) + " ";
    EXPECT_EQ(h.mensaje(c.args), c.mensaje) << junto;
  }
}

TEST(Mensajes, NumerosFueraDeRangoONoNumeros) {
  EXPECT_EQ(numero_error("5", 1, 8), "");
  EXPECT_EQ(numero_error("08", 1, 8), "");  // a leading zero is only a zero
  EXPECT_EQ(numero_error("010", 1, 8), "'010' is 10, outside 1..8");
  EXPECT_EQ(numero_error("-1", 1, 8),
            "'-1' is not a number in 1..8 (decimal, 0x hex or 0b binary)");
  EXPECT_EQ(numero_error("-11", -10, 10), "'-11' is outside -10..10");
}

TEST(Ayuda, UnaSolaFormaConUsageUnaVez) {
  Herramienta h;
  cli_uso(h.app, "prueba [--file PATH] VERB\nprueba --a VERB");
  std::string ayuda = h.app.help();
  EXPECT_EQ(ayuda.rfind(
                "usage: prueba [--file PATH] VERB\n       prueba --a VERB\nA tool for the tests.\n",
                0),
            0u)
      << ayuda;
  size_t veces = 0;
  for (size_t i = ayuda.find("sage:"); i != std::string::npos; i = ayuda.find("sage:", i + 1))
    ++veces;
  EXPECT_EQ(veces, 1u) << ayuda;
  EXPECT_NE(ayuda.find("\nOptions:\n"), std::string::npos);
  EXPECT_NE(ayuda.find("\nVerbs:\n"), std::string::npos);
  EXPECT_EQ(ayuda.find("Subcommands"), std::string::npos);
  // A verb's help has CLI11's usage line, also just once, with its path.
  std::string verbo = h.app.get_subcommand("get")->help();
  EXPECT_EQ(verbo.rfind("usage: get", 0), 0u) << verbo;
  EXPECT_NE(verbo.find("\nArguments:\n"), std::string::npos) << verbo;
}

}  // namespace
