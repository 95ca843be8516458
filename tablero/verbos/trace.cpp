// SPDX-License-Identifier: MIT
// tablero trace [COUNT] [--vcd FILE | --csv FILE]: the traced accesses in time, decoded as
// text, or the lines and the change log exported for a waveform viewer or a spreadsheet.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "archivo.h"
#include "argumentos.h"
#include "convencion.h"
#include "escritura_segura.h"
#include "tablero.h"
#include "traduccion.h"
#include "traza_exportar.h"
#include "verbos.h"

namespace {

// Reads the whole retained trace and either prints it as a table or exports it to one file.
// correr_trace attaches, copies the accesses (and the change log for an export), checks that no
// read was skipped, and only then produces output. Both readers also work out how many older
// entries are gone, which is reported beside the result. The variables here are filled by the
// parse that preparar_trace sets up; a cuantos of -1 means no COUNT was given.
int64_t cuantos = -1;
std::string vcd, csv;

// Lost accesses are the gap between the start number and the first order still held: start 10 and
// first order 15 give 15 - 10 - 1 = 4, that is 11 to 14. An empty trace counts as no loss.
std::vector<AccesoPuerto> toda_la_traza(uint32_t* perdidos) {
  std::vector<AccesoPuerto> v(TABLERO_TRAZA_CAPACIDAD);
  uint32_t inicio = tablero_traza_inicio();
  // The vector is allocated at full capacity for the copy, then cut to the number of entries
  // received.
  v.resize(tablero_traza(v.data(), TABLERO_TRAZA_CAPACIDAD, 0));
  *perdidos = !v.empty() && v[0].orden > inicio + 1 ? v[0].orden - inicio - 1 : 0;
  return v;
}

std::vector<CambioTablero> todos_los_cambios(uint32_t* perdidos) {
  std::vector<CambioTablero> v(TABLERO_CAMBIOS_CAPACIDAD);
  uint32_t inicio = tablero_cambios_inicio();
  v.resize(tablero_cambios(v.data(), TABLERO_CAMBIOS_CAPACIDAD, 0));
  *perdidos = !v.empty() && v[0].numero > inicio + 1 ? v[0].numero - inicio - 1 : 0;
  return v;
}

// Compares device and inode instead of names, so a symbolic link, a hard link or another spelling
// of the path is recognised too. When either stat fails, as for an output that does not exist yet,
// the answer is false.
bool es_el_tablero(const std::string& ruta) {
#ifdef _WIN32
  (void)ruta;
  return false;
#else
  struct stat a, b;
  return stat(ruta.c_str(), &a) == 0 && stat(tablero_ruta(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
#endif
}

int exportar(const std::string& ruta, const std::string& texto) {
  if (es_el_tablero(ruta)) {
    fprintf(stderr, _("tablero: %s is the board file itself: not overwritten\n"), ruta.c_str());
    return 1;
  }
  std::string error;
  if (!escribir_entero(ruta, texto, &error)) {
    fprintf(stderr, _("tablero: cannot write %s (nothing was written)\n"), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

void preparar_trace(CLI::App& verbo) {
  verbo.add_option("COUNT", cuantos, _("how many of the newest"))
      ->transform(cli_numero(0, 1 << 30));
  CLI::Option* o_vcd =
      verbo
          .add_option("--vcd", vcd,
                      _("write the lines, registers and analog channels over time as VCD"))
          ->check(no_vacio())
          ->type_name("FILE");
  CLI::Option* o_csv = verbo
                           .add_option("--csv", csv,
                                       _("write the change log as CSV, one row per change"))
                           ->check(no_vacio())
                           ->type_name("FILE");
  // Because the two exclude each other, correr_trace can test vcd first and take csv as the
  // remaining case.
  o_vcd->excludes(o_csv);
  verbo.footer(_(
      "Text: a header line, then tab-separated time clock_ns pid process order access port value\n"
      "repeats last meaning; '#' lines are remarks (older accesses overwritten)."));
}

int correr_trace(CLI::App&) {
  if (!adjuntar(true)) return 1;
  uint32_t perdidos = 0, cambios_perdidos = 0;
  uint32_t antes = tablero_omitidos();
  std::vector<AccesoPuerto> t = toda_la_traza(&perdidos);
  if (!vcd.empty() || !csv.empty()) {
    std::vector<CambioTablero> c = todos_los_cambios(&cambios_perdidos);
    if (omitido(antes, "trace")) return 1;
    // An export sends these remarks to stderr; the table puts its own on stdout as a '#' line.
    // COUNT has no effect on an export.
    if (perdidos) fprintf(stderr, _("tablero: %u older accesses were overwritten\n"), perdidos);
    if (cambios_perdidos)
      fprintf(stderr, _("tablero: %u older changes were overwritten\n"), cambios_perdidos);
    if (!vcd.empty()) return exportar(vcd, traza_vcd(t.data(), t.size(), c.data(), c.size()));
    return exportar(csv, traza_csv(c.data(), c.size()));
  }
  if (omitido(antes, "trace")) return 1;
  // With 100 accesses, COUNT 10 starts at index 90, COUNT 0 at 100 (no rows), and COUNT 500 or
  // none at 0.
  size_t desde = cuantos >= 0 && static_cast<size_t>(cuantos) < t.size() ? t.size() - cuantos : 0;
  if (perdidos) printf(_("# %u older accesses were overwritten\n"), perdidos);
  fputs(traza_tabla(t.data(), t.size(), desde).c_str(), stdout);
  return 0;
}
