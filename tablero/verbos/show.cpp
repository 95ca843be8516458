// SPDX-License-Identifier: MIT
// tablero show (the verb of a call that names none): everything the board holds, but its trace.
#include <cstdint>
#include <cstdio>
#include <string>

#include "archivo.h"
#include "convencion.h"
#include "tablero.h"
#include "traduccion.h"
#include "verbos.h"

namespace {

// Prints a one-time text report of the board. correr_show first copies the state into a local
// snapshot and reads the trace figures, and prints only once omitido has found nothing to report,
// so a failed read gives exit 1 without a partial report. bits writes a byte from bit 7 down to
// bit 0, so 0x05 becomes 00000101.
std::string bits(uint8_t b) {  // highest line first, under the label "8..1"
  std::string s;
  for (int i = 7; i >= 0; --i) s += (b >> i) & 1 ? '1' : '0';
  return s;
}

}  // namespace

void preparar_show(CLI::App&) {}

int correr_show(CLI::App&) {
  if (!adjuntar(false)) return 1;
  // Taken ahead of the three reads below, so that the single omitido check covers them together.
  uint32_t antes = tablero_omitidos();
  FotoTablero f;
  tablero_foto(&f);
  bool rachas = tablero_rachas_activas();
  uint32_t ultimo_cambio = tablero_ultimo_cambio();
  if (omitido(antes, "show")) return 1;
  printf(_("board file: %s\n"), tablero_ruta());
  printf(_("outputs:  %s  8..1 %s\n"), cli_byte(f.salidas).c_str(), bits(f.salidas).c_str());
  printf(_("inputs:   %s  8..1 %s  (own values %s"), cli_byte(f.entradas).c_str(),
         bits(f.entradas).c_str(), bits(f.entradas_propias).c_str());
  // The mask picks the lines and the value gives their levels: mask 0x05 with value 0x04 prints "
  // 1=0 3=1".
  if (f.forzadas_mascara) {
    printf(_("; forced"));
    for (int i = 0; i < 8; ++i)
      if (f.forzadas_mascara & (1 << i)) printf(" %d=%d", i + 1, (f.forzadas_valor >> i) & 1);
  }
  printf(")\n");
  printf(_("analog:   1=%u 2=%u 3=%u 4=%u\n"), f.analogica[0], f.analogica[1], f.analogica[2],
         f.analogica[3]);
  printf(_("crane:    model %s  turn %.3f  rope %.3f  rail %.3f\n"), f.modelo_activo ? "on" : "off",
         f.ejes.giro, f.ejes.cuerda, f.ejes.rail);
  printf(_("registers: data 0x%02X  status 0x%02X  control 0x%02X\n"), f.datos, f.estado,
         f.control);
  printf(_("forced status:"));
  bool alguno = false;
  // A negative entry means nothing is forced for that control value; 0 is a real forced byte,
  // hence the test for >= 0.
  for (int c = 0; c < 16; ++c)
    if (f.estado_forzado[c] >= 0) {
      printf(_(" control %d=0x%02X"), c, f.estado_forzado[c]);
      alguno = true;
    }
  printf("%s\n", alguno ? "" : _(" none"));
  printf(_("trace:    last order %u, runs %s; last change %u\n"), f.ultimo_orden,
         rachas ? "on" : "off", ultimo_cambio);
  return 0;
}
