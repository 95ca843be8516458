// SPDX-License-Identifier: MIT
// comprobar_placa: checks a board through the io library, exactly as Ruzi and
// primitivas_talda reach it (the board layer's sequences, libio.so next to this program,
// the board IO_BOARD chooses). Each verb is one register sequence.
// Exit status: 0 done, 1 the board is not there (IsDriverInstalled gives 0) or the io
// library cannot be loaded, 2 bad usage (nothing touched).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "convencion.h"
#include "io.h"
#include "numeros.h"
#include "secuencias.h"
#include "traduccion.h"

namespace {

enum Verbo { V_INSTALADO, V_LINEA, V_SALIDAS, V_APAGAR, V_ENTRADAS, V_ANALOGICA, V_ESPERA };

struct DatosVerbo {
  const char* nombre;
  Verbo verbo;
  bool con_numero;
  int64_t minimo, maximo;
  const char* ayuda;
};

const DatosVerbo VERBOS[] = {
    {"installed", V_INSTALADO, false, 0, 0,
     N_("IsDriverInstalled (the default verb, with inputs)")},
    {"output", V_LINEA, true, 1, 8, N_("output line N (1..8) on, all others off")},
    {"outputs", V_SALIDAS, true, 0, 255, N_("the whole output byte (0..255)")},
    {"off", V_APAGAR, false, 0, 0, N_("all outputs off")},
    {"inputs", V_ENTRADAS, false, 0, 0, N_("the eight digital inputs")},
    {"analog", V_ANALOGICA, true, 1, 4, N_("analog channel N (1..4): raw value and volts")},
    {"wait", V_ESPERA, true, 0, 60000,
     N_("a pause in milliseconds, to watch the board (0..60000)")},
};

struct Paso {
  Verbo verbo;
  int32_t numero;
};

const DatosVerbo* buscar(const std::string& nombre) {
  for (const DatosVerbo& v : VERBOS)
    if (nombre == v.nombre) return &v;
  return nullptr;
}

std::string lista_verbos() {
  std::string r;
  for (const DatosVerbo& v : VERBOS) r += std::string(r.empty() ? "" : ", ") + v.nombre;
  return r;
}

std::string texto_ayuda() {
  std::string r =
      _("Drives the board that libio.so chose (IO_BOARD: unset or 'sim' the\n"
        "simulated board, /dev/parportN a real port, a serial device such as\n"
        "/dev/ttyACM0 the USB bridge), one register sequence per verb, in order.\n"
        "Numbers are decimal, 0x hex or 0b binary.\n\nVerbs:\n");
  for (const DatosVerbo& v : VERBOS) {
    std::string nombre = std::string(v.nombre) + (v.con_numero ? (v.verbo == V_SALIDAS  ? " BYTE"
                                                                  : v.verbo == V_ESPERA ? " MS"
                                                                                        : " N")
                                                               : "");
    char linea[160];
    std::snprintf(linea, sizeof linea, "  %-14s %s\n", nombre.c_str(), _(v.ayuda));
    r += linea;
  }
  r += _("\nExit status: 0 done, 1 the board is not there, 2 bad usage.\n");
  return r;
}

int mal_uso(const std::string& que) { return cli_mal_uso("comprobar_placa", que); }

// Reads the verbs; on a usage error prints it and returns false.
bool leer_pasos(const std::vector<std::string>& palabras, std::vector<Paso>* pasos) {
  for (size_t i = 0; i < palabras.size(); ++i) {
    const DatosVerbo* v = buscar(palabras[i]);
    if (!v && palabras[i].size() > 1 && palabras[i][0] == '-') {
      char que[320];
      std::snprintf(que, sizeof que, _("unknown option '%s'"), palabras[i].substr(0, 256).c_str());
      mal_uso(que);
      return false;
    }
    if (!v) {
      mal_uso("'" + palabras[i] + "': " + _("not a verb; the verbs are:") + " " + lista_verbos());
      return false;
    }
    int64_t n = 0;
    if (v->con_numero) {
      std::string rango = numero_rango(v->minimo, v->maximo, true);
      if (i + 1 >= palabras.size()) {
        mal_uso(std::string(v->nombre) + ": " + _("a number is missing, expected") + " " + rango);
        return false;
      }
      const std::string& texto = palabras[++i];
      if (!numero_leer(texto, v->minimo, v->maximo, &n)) {
        mal_uso(std::string(v->nombre) + ": " + numero_error(texto, v->minimo, v->maximo));
        return false;
      }
    }
    pasos->push_back({v->verbo, static_cast<int32_t>(n)});
  }
  if (pasos->empty()) {
    pasos->push_back({V_INSTALADO, 0});
    pasos->push_back({V_ENTRADAS, 0});
  }
  return true;
}

int32_t instalado() {
  GuardaTablero guarda(cerrojo_tablero);
  if (!io_vinculado() || !io_tabla.IsDriverInstalled) return 0;
  return io_tabla.IsDriverInstalled();
}

int no_esta() {
  std::fprintf(stderr, "comprobar_placa: %s\n",
               _("the board is not there (IsDriverInstalled gives 0): nothing reached it"));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  traduccion_iniciar(argc > 0 ? argv[0] : nullptr);
  CLI::App app(_("Checks the controller board through the io library, as the programs reach it."),
               "comprobar_placa");
  cli_preparar(app, "comprobar_placa");
  // The usage line names the verbs, which CLI11 does not read itself.
  cli_uso(app, "comprobar_placa [-h] [-V] [VERB [NUMBER]]...");
  app.footer(texto_ayuda());
  // The verbs, from the first word on, are read here in order, not by CLI11: a number such
  // as -1 must reach our own message that names the verb and its range.
  app.prefix_command();
  int salida = cli_analizar(app, argc, argv);
  if (salida >= 0) return salida;
  std::vector<std::string> palabras = app.remaining();

  // Usage is checked before the board is touched.
  std::vector<Paso> pasos;
  if (!leer_pasos(palabras, &pasos)) return CLI_USO;

  if (LoadIODLL() != 0) {
    std::fprintf(stderr, "comprobar_placa: %s\n", _("the io library (libio.so) cannot be loaded"));
    return 1;
  }
  // A board that is not there is said before anything is reported as done; every step is
  // printed only once the board still answers after it.
  if (!instalado()) return no_esta();
  for (const Paso& p : pasos) {
    char linea[128];
    switch (p.verbo) {
      case V_INSTALADO: std::snprintf(linea, sizeof linea, "installed: %d", instalado()); break;
      case V_LINEA:
        SALIDA_DIGITAL(1 << (p.numero - 1));
        std::snprintf(linea, sizeof linea, "outputs: %s",
                      cli_byte(static_cast<uint8_t>(1u << (p.numero - 1))).c_str());
        break;
      case V_SALIDAS:
        SALIDA_DIGITAL(p.numero);
        std::snprintf(linea, sizeof linea, "outputs: %s",
                      cli_byte(static_cast<uint8_t>(p.numero)).c_str());
        break;
      case V_APAGAR:
        SALIDA_DIGITAL(0);
        std::snprintf(linea, sizeof linea, "outputs: %s", cli_byte(0).c_str());
        break;
      case V_ENTRADAS:
        std::snprintf(linea, sizeof linea, "inputs: %s",
                      cli_byte(static_cast<uint8_t>(VE_INT())).c_str());
        break;
      case V_ANALOGICA: {
        int32_t crudo = leer_entrada_analogica_num(1 << (p.numero - 1));
        std::snprintf(linea, sizeof linea, "analog %d: %d (%d V)", p.numero, crudo,
                      voltios_de(crudo));
        break;
      }
      case V_ESPERA: plataforma_dormir(p.numero); continue;
    }
    if (!instalado()) return no_esta();
    std::printf("%s\n", linea);
    std::fflush(stdout);
  }
  return 0;
}
