// SPDX-License-Identifier: MIT
// tablero probe DEVICE: what is at the end of a serial device (sondeo_serie.h); the board
// file is not touched.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "argumentos.h"
#include "convencion.h"
#include "sondeo_serie.h"
#include "traduccion.h"
#include "verbos.h"

namespace {

// Holds the arguments of the probe and hands them to one of two functions: libre_serie with
// --free, sondear_serie otherwise. The initial values are the defaults that stay when an option is
// not given, and the exit status is whatever the chosen function returns.
std::string dispositivo;
int64_t baudios = 115200, espera = 3000;
bool solo_libre = false;

}  // namespace

void preparar_probe(CLI::App& verbo) {
  verbo.add_option("DEVICE", dispositivo, _("the serial device, e.g. /dev/ttyACM0"))
      ->required()
      ->check(no_vacio());
  verbo.add_option("--baud", baudios, _("the serial rate (default 115200)"))
      ->check(CLI::Validator(
          [](std::string& s) {
            // In a CLI11 validator an empty string accepts the value, and a non-empty one is the
            // error shown. atoll gives 0 for text that does not start with a number, so such text
            // is judged as rate 0.
            return sondeo_baudios_validos(std::atoll(s.c_str()))
                       ? std::string()
                       : std::string(_("not a rate the tool can set"));
          },
          "RATE"));
  verbo.add_option("--wait", espera, _("how long to wait for the announcement, ms (default 3000)"))
      ->transform(cli_numero(100, 60000))
      ->type_name("MS");
  verbo.add_flag("--free", solo_libre,
                 _("only say whether another program holds the device; read and write nothing"));
  verbo.footer(
      _("It sends nothing until the device has announced itself as a board server; then it only\n"
        "opens a session without the fail-safe, reads the three registers and says goodbye.\n"
        "With --free it opens the device only to see whether another program holds it.\n"
        "Exit status: 0 a board server answered (with --free: no other program holds it),\n"
        "1 nothing there, not ours, in use or no permission, 2 bad usage."));
}

int correr_probe(CLI::App&) {
  // Here --baud and --wait play no part, though they are still checked when given.
  if (solo_libre) return libre_serie(dispositivo.c_str());
  // Both values were limited while parsing (the wait to 60000 at most), so narrowing them to 32
  // bits loses nothing.
  return sondear_serie(dispositivo.c_str(), static_cast<int32_t>(baudios),
                       static_cast<int32_t>(espera));
}
