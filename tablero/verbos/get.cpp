// SPDX-License-Identifier: MIT
// tablero get WHAT: one value of the board, as a number or a word a script can use.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archivo.h"
#include "convencion.h"
#include "tablero.h"
#include "traduccion.h"
#include "verbos.h"

namespace {

// Prints one value of the board, chosen by a nested verb. preparar_get registers the nested verbs
// and keeps pointers to them here; correr_get asks each pointer whether it was parsed, builds the
// text and hands it to terminar with the tablero_omitidos() count taken before the reads. At most
// one nested verb is accepted per call, so input and analog can share n.
int64_t n = 0, control = 0;
std::vector<CLI::App*> simples;  // in the order of the table below
CLI::App *input, *analog, *status;

}  // namespace

void preparar_get(CLI::App& verbo) {
  verbo.require_subcommand(0, 1);
  const char* lista[][2] = {{"outputs", _("the output latch (decimal)")},
                            {"inputs", _("the inputs as shown, 1 = active (decimal)")},
                            {"model", _("the crane model: on or off")},
                            {"file", _("the board file")},
                            {"order", _("number of the newest traced access")},
                            {"axes", _("crane axes turn rope rail, 0..1")},
                            {"runs", _("run compression of the trace: on or off")}};
  // The position in lista becomes the index that correr_get uses: simples[5] is axes. Inserting or
  // moving a row means renumbering the tests there.
  for (auto& s : lista) simples.push_back(verbo.add_subcommand(s[0], s[1]));
  input = verbo.add_subcommand("input", _("input N (1..8): 1 active, 0 not"));
  input->add_option("N", n, _("the input"))->required()->transform(cli_numero(1, 8));
  analog = verbo.add_subcommand("analog", _("analog channel N (1..4), 0..255"));
  analog->add_option("N", n, _("the channel"))->required()->transform(cli_numero(1, 4));
  status = verbo.add_subcommand("status", _("the status byte forced under control C, or off"));
  status->add_option("C", control, _("control value"))->required()->transform(cli_numero(0, 15));
}

int correr_get(CLI::App&) {
  if (!adjuntar(false)) return 1;
  uint32_t antes = tablero_omitidos();
  std::string salida;
  // The answer is gathered in salida rather than printed at once, so that terminar gets it
  // together with the count.
  auto linea = [&salida](const std::string& l) { salida += l + "\n"; };
  if (simples[0]->parsed()) linea(std::to_string(tablero_salidas()));
  if (simples[1]->parsed()) linea(std::to_string(tablero_entradas()));
  if (simples[2]->parsed()) linea(tablero_modelo_activo() ? "on" : "off");
  if (simples[3]->parsed()) linea(tablero_ruta());
  if (simples[4]->parsed()) linea(std::to_string(tablero_ultimo_orden()));
  if (simples[5]->parsed()) {
    EjesGrua g = tablero_ejes();
    char t[96];
    snprintf(t, sizeof t, "%.4f %.4f %.4f", g.giro, g.cuerda, g.rail);
    linea(t);
  }
  if (simples[6]->parsed()) linea(tablero_rachas_activas() ? "on" : "off");
  // Inputs are numbered from 1 and bits from 0: with inputs at 0x05, N = 3 shifts by 2 and gives
  // 1. The range 1..8 set on the option keeps the shift valid.
  if (input->parsed()) linea(std::to_string((tablero_entradas() >> (n - 1)) & 1));
  if (analog->parsed()) linea(std::to_string(tablero_analogica(static_cast<int32_t>(n))));
  if (status->parsed()) {
    // A negative value means that nothing is forced; 0 is a forced byte like the others and is
    // printed as a number.
    int32_t v = tablero_estado_forzado(static_cast<int32_t>(control));
    linea(v < 0 ? std::string("off") : std::to_string(v));
  }
  return terminar(antes, "get", salida);
}
