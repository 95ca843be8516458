// SPDX-License-Identifier: MIT
// tablero set WHAT VALUE...: changes the board as the hardware around it would (an input's
// own value, an analog channel, the crane model and its position, a status byte).
#include <cstdint>
#include <string>

#include "archivo.h"
#include "argumentos.h"
#include "convencion.h"
#include "tablero.h"
#include "traduccion.h"
#include "verbos.h"

namespace {

// Turns one command-line change into one call on the attached board. preparar_set registers a
// subcommand for each kind of change and binds its arguments to these shared variables; correr_set
// relies on that parse having run, asks each subcommand whether it was given and makes the
// matching call. At most one subcommand is accepted per run, so n, valor and texto can serve
// several of them without clashing.
int64_t n = 0, valor = 0, control = 0;
std::string texto;  // on|off, or a byte or "off"
double ejes[3] = {0, 0, 0};
CLI::App *input, *inputs, *analog, *model, *status, *axes, *runs;

}  // namespace

void preparar_set(CLI::App& verbo) {
  // Zero is accepted too: a bare set attaches to the board, changes nothing and still ends through
  // terminar.
  verbo.require_subcommand(0, 1);
  input = verbo.add_subcommand(
      "input", _("an input's own value (1..6 follow the crane while the model is on)"));
  input->add_option("N", n, _("the input"))->required()->transform(cli_numero(1, 8));
  input->add_option("VALUE", valor, _("1 active, 0 not"))->required()->transform(cli_numero(0, 1));
  inputs = verbo.add_subcommand("inputs", _("all eight inputs' own values"));
  inputs->add_option("BYTE", valor, _("the input byte"))->required()->transform(cli_numero(0, 255));
  analog = verbo.add_subcommand("analog", _("an analog channel (1 follows the crane's turning)"));
  analog->add_option("N", n, _("the channel"))->required()->transform(cli_numero(1, 4));
  analog->add_option("VALUE", valor, _("0..255"))->required()->transform(cli_numero(0, 255));
  model = verbo.add_subcommand("model", _("the crane model on or off"));
  model->add_option("ON_OFF", texto, "on|off")->required()->check(encendido());
  status = verbo.add_subcommand("status", _("status reads BYTE while control is C; off ends it"));
  status->add_option("C", control, _("control value"))->required()->transform(cli_numero(0, 15));
  // Kept as text because "off" is not a number. correr_set reads it with a base 10 stoll, so a
  // byte has to arrive there as plain decimal digits.
  status->add_option("BYTE", texto, _("the status byte, or off"))
      ->required()
      ->transform(numero_u_off(0, 255));
  axes = verbo.add_subcommand("axes", _("crane position, each 0..1"));
  axes->add_option("TURN", ejes[0], _("turning axis"))->required()->check(cli_real(0, 1));
  axes->add_option("ROPE", ejes[1], _("rope axis"))->required()->check(cli_real(0, 1));
  axes->add_option("RAIL", ejes[2], _("rail axis"))->required()->check(cli_real(0, 1));
  runs = verbo.add_subcommand("runs", _("run compression of the trace on (default) or off"));
  runs->add_option("ON_OFF", texto, "on|off")->required()->check(encendido());
}

int correr_set(CLI::App&) {
  if (!adjuntar(false)) return 1;
  // Read before the change, so that terminar receives the count from before it.
  uint32_t antes = tablero_omitidos();
  if (input->parsed()) tablero_poner_entrada(static_cast<int32_t>(n), valor != 0);
  if (inputs->parsed()) tablero_poner_entradas(static_cast<uint8_t>(valor));
  if (analog->parsed())
    tablero_poner_analogica(static_cast<int32_t>(n), static_cast<uint8_t>(valor));
  if (model->parsed()) tablero_modelo(texto == "on");
  if (runs->parsed()) tablero_rachas(texto == "on");
  // -1 lies outside 0..255 and so can stand for "off": "status 3 off" passes (3, -1), "status 3
  // 255" passes (3, 255).
  if (status->parsed())
    tablero_forzar_estado(static_cast<int32_t>(control),
                          texto == "off" ? -1 : static_cast<int32_t>(std::stoll(texto)));
  if (axes->parsed())
    tablero_poner_ejes(EjesGrua{static_cast<float>(ejes[0]), static_cast<float>(ejes[1]),
                                static_cast<float>(ejes[2])});
  return terminar(antes, "set", "");
}
