// SPDX-License-Identifier: MIT
// Reading scenarios: a complete good file, and every kind of bad one refused with its file,
// line and key.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "escenario.h"
#include "tipos_espera.h"

namespace {

TEST(Escenario, UnArchivoCompleto) {
  const char* texto = R"(titulo = "prueba"
[programa]
comando = ["python3", "grua.py"]
duracion = 12.5
[tablero]
modelo = false
ejes = [0.1, 0.2, 1]
entradas = [7, 8]
forzadas = { 1 = true, 2 = false }
analogica = [0, 180, 3, 255]
[[evento]]
t = 2
entrada = 7
valor = true
[[evento]]
tras = { salida = 1 }
retardo = 0.5
forzar = 1
valor = true
[[evento]]
t = 3.0
analogica = 2
valor = 180
[[evento]]
tras = { entrada = 3, activa = false }
soltar = 1
[[espera]]
nombre = "para"
tipo = "reaccion"
entrada = 1
salida = 1
plazo = 0.6
[[espera]]
nombre = "juntas"
tipo = "nunca_juntas"
salidas = [1, 2]
[[espera]]
nombre = "llega"
tipo = "alcanza"
entrada = 1
antes = 10
veces = 2
[[espera]]
nombre = "fin"
tipo = "apagado_final"
[[espera]]
nombre = "sale"
tipo = "sale"
estado = 0
antes = 20
[[espera]]
nombre = "ritmo"
tipo = "ritmo"
maximo = 500
[[espera]]
nombre = "dos segundos"
tipo = "encendida"
salida = 1
minimo = 1.8
maximo = 2.2
)";
  Escenario e;
  std::vector<std::string> err;
  ASSERT_TRUE(escenario_leer_texto(texto, "a.toml", &e, &err)) << (err.empty() ? "" : err[0]);
  EXPECT_EQ(e.titulo, "prueba");
  EXPECT_EQ(e.comando, (std::vector<std::string>{"python3", "grua.py"}));
  // Times are written in seconds, with or without decimals, and kept as whole nanoseconds: 12.5
  // becomes 12500000000.
  EXPECT_EQ(e.duracion_ns, 12500000000);
  EXPECT_FALSE(e.inicio.modelo);
  EXPECT_FLOAT_EQ(e.inicio.ejes[2], 1.0f);
  EXPECT_EQ(e.inicio.entradas, 0xC0);
  EXPECT_EQ(e.inicio.forzadas_mascara, 0x03);
  EXPECT_EQ(e.inicio.forzadas_valor, 0x01);
  EXPECT_EQ(e.inicio.analogica[1], 180);
  ASSERT_EQ(e.eventos.size(), 4u);
  EXPECT_EQ(e.eventos[0].ns, 2000000000);
  EXPECT_EQ(e.eventos[0].accion, Accion::entrada);
  EXPECT_EQ(e.eventos[1].cuando, Condicion::salida_encendida);
  EXPECT_EQ(e.eventos[1].cual, 1);
  // For an event with tras, ns holds the retardo counted from its condition, here 0.5 s, and not a
  // moment of the run as in eventos[0]. Such events may stand between timed ones without upsetting
  // their order.
  EXPECT_EQ(e.eventos[1].ns, 500000000);
  EXPECT_EQ(e.eventos[1].accion, Accion::forzar);
  EXPECT_EQ(e.eventos[2].accion, Accion::analogica);
  EXPECT_EQ(e.eventos[2].valor, 180);
  EXPECT_EQ(e.eventos[3].cuando, Condicion::entrada_inactiva);
  EXPECT_EQ(e.eventos[3].accion, Accion::soltar);
  ASSERT_EQ(e.expectativas.size(), 7u);
  EXPECT_EQ(e.expectativas[0].plazo_ns, 600000000);
  EXPECT_EQ(e.expectativas[1].salida, 1);
  EXPECT_EQ(e.expectativas[1].salida_b, 2);
  EXPECT_EQ(e.expectativas[2].veces, 2);
  // The apagado_final entry names no lines, which stands for all eight.
  EXPECT_EQ(e.expectativas[3].mascara, 0xFF);
  // The key maximo is a plain number in a ritmo entry, while minimo and maximo of an encendida
  // entry are times, hence the separate minimo_ns field checked next.
  EXPECT_EQ(e.expectativas[5].maximo, 500);
  EXPECT_EQ(e.expectativas[6].minimo_ns, 1800000000);
}

struct Malo {
  const char* nombre;
  const char* texto;
  const char* mensaje;  // expected among the errors: "FILE:LINE: KEY: ..."
};

// A valid expectation for the cases that have none. Without it such a text would be refused for
// the missing espera alone, and the refusal would prove nothing about the mistake under test.
const char* const ESPERA = "[[espera]]\nnombre = 'x'\ntipo = 'apagado_final'\n";

const Malo MALOS[] = {
    {"clave_desconocida", "[tablero]\nmodelo = true\nmodleo = false\n",
     "m.toml:3: tablero.modleo: unknown key"},
    {"clave_desconocida_arriba", "duracion = 3\n", "m.toml:1: duracion: unknown key"},
    {"tipo_equivocado", "[tablero]\nmodelo = 'si'\n",
     "m.toml:2: tablero.modelo: expected true or false"},
    {"numero_fuera", "[tablero]\nentradas = [9]\n",
     "m.toml:2: tablero.entradas: expected a number from 1 to 8"},
    {"tiempo_texto", "[programa]\nduracion = 'diez'\n",
     "m.toml:2: programa.duracion: expected a time in seconds"},
    {"tiempos_desordenados",
     "[[evento]]\nt = 3\nentrada = 7\nvalor = true\n[[evento]]\nt = 2\nentrada = 7\nvalor = "
     "false\n",
     "m.toml:5: evento.t: times out of order"},
    {"evento_tras_el_final",
     "[programa]\nduracion = 2\n[[evento]]\nt = 3\nentrada = 7\nvalor = true\n",
     "m.toml:3: evento.t: after the end"},
    {"evento_sin_accion", "[[evento]]\nt = 1\n",
     "m.toml:1: evento[1].entrada: expected exactly one action"},
    {"evento_dos_acciones", "[[evento]]\nt = 1\nentrada = 1\nsoltar = 2\nvalor = true\n",
     "m.toml:1: evento[1].entrada: expected exactly one action"},
    {"evento_sin_tiempo", "[[evento]]\nentrada = 1\nvalor = true\n",
     "m.toml:1: evento[1].t: expected either"},
    {"evento_sin_valor", "[[evento]]\nt = 1\nentrada = 1\n",
     "m.toml:1: evento[1].valor: expected valor"},
    {"condicion_mala", "[[evento]]\ntras = { salida = 1, activa = true }\nsoltar = 1\n",
     "m.toml:2: evento[1].tras"},
    {"espera_sin_nombre", "[[espera]]\ntipo = 'apagado_final'\n",
     "m.toml:1: espera[1].nombre: missing"},
    {"espera_tipo_desconocido", "[[espera]]\nnombre = 'x'\ntipo = 'rapido'\n",
     "m.toml:3: espera[1].tipo: expected reaccion"},
    {"espera_falta_clave", "[[espera]]\nnombre = 'x'\ntipo = 'reaccion'\nentrada = 1\nsalida = 1\n",
     "m.toml:1: espera[1].plazo: missing"},
    {"espera_clave_de_otro_tipo", "[[espera]]\nnombre = 'x'\ntipo = 'apagado_final'\nplazo = 1\n",
     "m.toml:4: espera[1].plazo: unknown key"},
    {"una_sola_linea", "[[espera]]\nnombre = 'x'\ntipo = 'nunca_juntas'\nsalidas = [1]\n",
     "m.toml:4: espera[1].salidas: expected two different lines"},
    {"sin_esperas", "[programa]\nduracion = 2\n", "m.toml:1: espera: missing"},
    {"toml_roto", "[tablero\nmodelo = true\n", "m.toml:1: "},
    {"comando_vacio", "[programa]\ncomando = []\n", "m.toml:2: programa.comando: expected a list"},
};

class Rechazo : public testing::TestWithParam<Malo> {};

TEST_P(Rechazo, ArchivoLineaYClave) {
  const Malo& m = GetParam();
  std::string texto = m.texto;
  // ESPERA goes at the end so that the line numbers expected in the table stay true. The case
  // sin_esperas is left out because the absence is what it tests.
  if (std::string(m.nombre) != "sin_esperas" && texto.find("[[espera]]") == std::string::npos)
    texto += ESPERA;
  Escenario e;
  std::vector<std::string> err;
  EXPECT_FALSE(escenario_leer_texto(texto, "m.toml", &e, &err));
  bool hallado = false;
  std::string todos;
  for (const std::string& x : err) {
    todos += x + "\n";
    // rfind from position 0 matches only at the start, so mensaje may be just the beginning of the
    // error. One file can give several errors, and the expected one may be anywhere among them.
    if (x.rfind(m.mensaje, 0) == 0) hallado = true;
  }
  EXPECT_TRUE(hallado) << "expected: " << m.mensaje << "\ngot:\n" << todos;
}

INSTANTIATE_TEST_SUITE_P(Malos, Rechazo, testing::ValuesIn(MALOS),
                         [](const testing::TestParamInfo<Malo>& i) {
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // each name must be unique. The manual page's prueba: lines can also
                           // cite these names.
                           return std::string(i.param.nombre);
                         });

TEST(Escenario, ArchivoQueNoExiste) {
  Escenario e;
  std::vector<std::string> err;
  EXPECT_FALSE(escenario_leer("/nonexistent/x.toml", &e, &err));
  ASSERT_EQ(err.size(), 1u);
  // With no text to point into, the error has the path and a reason but no line number.
  EXPECT_EQ(err[0].rfind("/nonexistent/x.toml: ", 0), 0u) << err[0];
}

// The docs' lists of expectation kinds are the table's: the manual page's EXPECTATIONS
// (every kind, no other), and the table of the checker's page in docs/.
std::string leer_fuente(const std::string& ruta) {
  // A file that cannot be opened reads as an empty string; the callers notice when their searches
  // in it fail.
  std::ifstream f(std::string(FUENTES) + "/" + ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// `x` as roff's bold.
std::string roff(const std::string& s) {
  std::string o;
  bool dentro = false;
  for (char c : s) {
    if (c == '`') {
      // Backticks alternate between opening and closing, so "`t` or" becomes "\fBt\fR or".
      // Everything else is copied unescaped.
      o += dentro ? "\\fR" : "\\fB";
      dentro = !dentro;
    } else {
      o += c;
    }
  }
  return o;
}

TEST(TiposEspera, ElManualYLaPaginaDicenLaTabla) {
  std::string man = leer_fuente("man/corregir.1");
  size_t desde = man.find(".SH EXPECTATIONS\n");
  ASSERT_NE(desde, std::string::npos) << "man/corregir.1 has no EXPECTATIONS section";
  size_t hasta = man.find("\n.SH ", desde + 1);
  // If no section follows, hasta is npos and the length is huge; substr then stops at the end of
  // the page.
  std::string seccion = man.substr(desde, hasta - desde);
  std::string esperado;
  std::string pagina = leer_fuente("docs/corregir.md");
  ASSERT_NE(pagina.find("| `tipo` | keys | passes when |"), std::string::npos)
      << "docs/corregir.md has no table";
  for (int32_t i = 0; i < TIPOS_ESPERA_CUANTOS; ++i) {
    const TipoEspera& t = TIPOS_ESPERA[i];
    // The match is exact, byte for byte, so a change of wording or of line breaks in either the
    // table or the page fails here.
    std::string entrada = ".TP\n.B " + std::string(t.nombre) + "\n" + roff(t.claves_doc) + ":\n" +
                          roff(t.pasa) + ".\n";
    esperado += entrada;
    EXPECT_NE(seccion.find(entrada), std::string::npos)
        << "man/corregir.1 lacks, or differs from:\n"
        << entrada;
    std::string fila = "| `" + std::string(t.nombre) + "` | " + t.claves_doc + " | " + t.pasa +
                       " |\n";
    EXPECT_NE(pagina.find(fila), std::string::npos) << "docs/corregir.md lacks, or differs from:\n"
                                                    << fila;
    // Compares addresses: the lookup must return this very entry, which also fails if an earlier
    // entry has the same name.
    EXPECT_EQ(tipo_espera(t.nombre), &t);
  }
  int32_t en_manual = 0;
  // Every kind was found above, so an equal count means that the manual has no entry beyond those
  // of the table.
  for (size_t i = seccion.find("\n.TP\n.B "); i != std::string::npos;
       i = seccion.find("\n.TP\n.B ", i + 1))
    ++en_manual;
  EXPECT_EQ(en_manual, TIPOS_ESPERA_CUANTOS) << "the whole list:\n" << esperado;
  EXPECT_EQ(tipo_espera("rapido"), nullptr);
}

// The manual page is the checker's contract: every promise of its PROMISES and EXIT STATUS
// names the cases that hold it (in the page's source: .\" prueba: NAME...), and each of them
// is a case of these tests, by its name in a table of cases or its TEST's.
std::string seccion(const std::string& man, const std::string& titulo) {
  // The newline after the title keeps a longer title that begins the same way from matching.
  size_t desde = man.find(".SH " + titulo + "\n");
  if (desde == std::string::npos) return "";
  return man.substr(desde, man.find("\n.SH ", desde + 1) - desde);
}

TEST(Contrato, CadaPromesaDelManualTieneSuPrueba) {
  std::string man = leer_fuente("man/corregir.1");
  std::string pruebas;
  // A case is found only in the sources listed here, so a promise that cites a test from another
  // file needs that file added.
  for (const char* f : {"prueba_ataques.cpp", "prueba_clase.cpp", "prueba_expectativas.cpp",
                        "prueba_escenario.cpp"})
    pruebas += leer_fuente(std::string("tests/corregir/") + f);
  int32_t promesas = 0;
  for (const char* titulo : {"PROMISES", "EXIT STATUS"}) {
    std::string s = seccion(man, titulo);
    ASSERT_FALSE(s.empty()) << "man/corregir.1 has no " << titulo;
    // Each .TP item, up to the next one or a sub-section.
    for (size_t i = s.find("\n.TP"); i != std::string::npos;) {
      // npos is the largest size_t, so min ignores the marks that are not found; fin is npos only
      // when none of the three follows.
      size_t fin = std::min(s.find("\n.TP", i + 1),
                            std::min(s.find("\n.SS ", i + 1), s.find("\n.PP", i + 1)));
      std::string item = s.substr(i, fin == std::string::npos ? std::string::npos : fin - i);
      ++promesas;
      size_t p = item.find(".\\\" prueba: ");
      EXPECT_NE(p, std::string::npos) << titulo << ": a promise with no case:" << item;
      if (p != std::string::npos) {
        // The mark is 12 characters long, and the names run from there to the end of its line,
        // separated by spaces. With the mark at 40 and the newline at 70, substr takes 18
        // characters from 52. If the item ends on that line, the length wraps to a huge value and
        // substr stops at the end.
        std::istringstream nombres(item.substr(p + 12, item.find('\n', p) - p - 12));
        std::string n;
        while (nombres >> n)
          EXPECT_TRUE(pruebas.find("\"" + n + "\"") != std::string::npos ||
                      pruebas.find(" " + n + ")") != std::string::npos)
              << titulo << ": no case named " << n;
      }
      // When the item ended at a .SS or .PP, this skips the text in between and goes on to the
      // next .TP.
      i = fin == std::string::npos ? fin : s.find("\n.TP", fin);
    }
  }
  // A floor, so that a change in the page's layout that hides the items from the loop cannot pass
  // with nothing checked.
  EXPECT_GE(promesas, 20);
}

}  // namespace
