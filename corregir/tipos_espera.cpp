// SPDX-License-Identifier: MIT
#include "tipos_espera.h"

#include "juicios.h"
#include "traduccion.h"

namespace {

// Yields the address of one Expectativa member as a void*, through a lambda that captures nothing.
// The member's type is lost on the way, so the Forma beside it in a row has to agree with what the
// member really is: the compiler won't catch a mismatch.
#define CAMPO(f) [](Expectativa* x) -> void* { return &x->f; }

// Turns the mask into two line numbers, lowest first whatever order they were written in: bits 1
// and 4 (0x12) give salida = 2 and salida_b = 5. A mask cannot hold a repeated line, so the same
// line twice counts as one and is refused.
const char* dos_lineas(Expectativa* x, uint32_t, const char** clave) {
  // Read as a mask; the check wants the two lines by number.
  int32_t bits = 0;
  for (int32_t i = 0; i < 8; ++i)
    if (x->mascara & (1u << i)) {
      // With three or more lines salida_b is overwritten each time, but the count then makes the
      // whole entry fail.
      if (bits == 0)
        x->salida = i + 1;
      else
        x->salida_b = i + 1;
      ++bits;
    }
  // The mask has been used up, so it goes back to all eight lines. A second call on the same
  // Expectativa would count 8 bits and fail.
  x->mascara = 0xFF;
  *clave = "salidas";
  return bits == 2 ? nullptr : _("expected two different lines, such as [1, 2]");
}

// Equal limits pass. The key is set even on success, so only the returned text tells whether there
// is an error.
const char* minimo_y_maximo(Expectativa* x, uint32_t, const char** clave) {
  *clave = "maximo";
  return x->maximo_ns < x->minimo_ns ? _("expected a time not below minimo") : nullptr;
}

// Bit n of `presentes` stands for the n-th field of the type's row: in nada_antes, antes is bit 0
// and entrada bit 1. Reordering that row means changing these masks too.
const char* antes_o_entrada(Expectativa*, uint32_t presentes, const char** clave) {
  *clave = "antes";
  bool antes = presentes & 1u, entrada = presentes & 2u;
  // Equal flags mean both keys or neither, and both cases are refused with the one message.
  return antes == entrada
             ? _("expected either antes (seconds) or entrada (an input's first activation)")
             : nullptr;
}

// In the estado_en row `t` is bit 0, so 6 (binary 110) covers encendidas and apagadas.
const char* encendidas_apagadas(Expectativa* x, uint32_t presentes, const char** clave) {
  if (!(presentes & 6u)) {
    *clave = "encendidas";
    return _("expected encendidas = [...] or apagadas = [...], or both");
  }
  *clave = "apagadas";
  return x->encendidas & x->apagadas ? _("a line cannot be both on and off") : nullptr;
}

}  // namespace

// No row below uses one of these as a key of its own; a new row should keep it so.
const char* const CLAVES_COMUNES[4] = {"nombre", "tipo", "puntos", "visible"};

// One row per type: its fields, an optional check across fields, the judge and the help texts. A
// rule that ties optional fields together, as in nada_antes and estado_en, lives in the check
// function. Keys can share a member: plazo, antes and t all land in plazo_ns. Defaults in the
// help, such as `veces` (1), are only text; nothing here sets them.
const TipoEspera TIPOS_ESPERA[] = {
    {"reaccion",
     {{"entrada", Forma::entero, 1, 8, true, CAMPO(entrada)},
      {"salida", Forma::entero, 1, 8, true, CAMPO(salida)},
      {"plazo", Forma::segundos, 0, 0, true, CAMPO(plazo_ns)},
      {"enciende", Forma::si_no, 0, 0, false, CAMPO(enciende)},
      {"mantener", Forma::segundos, 0, 0, false, CAMPO(mantener_ns)}},
     nullptr,
     juzgar_reaccion,
     false,
     "`entrada`, `salida`, `plazo`, `enciende` (false), `mantener`",
     "each time input `entrada` goes active, line `salida` is off (on) within `plazo` s and stays "
     "so while the input "
     "stays active, or for `mantener` s if given (fails if the input never goes active)"},
    {"nunca_juntas",
     {{"salidas", Forma::lineas, 0, 0, true, CAMPO(mascara)}},
     dos_lineas,
     juzgar_nunca_juntas,
     false,
     "`salidas = [A, B]`",
     "lines A and B are never on at the same time"},
    {"alcanza",
     {{"entrada", Forma::entero, 1, 8, true, CAMPO(entrada)},
      {"antes", Forma::segundos, 0, 0, true, CAMPO(plazo_ns)},
      {"veces", Forma::entero, 1, 1000, false, CAMPO(veces)}},
     nullptr,
     juzgar_alcanza,
     false,
     "`entrada`, `antes`, `veces` (1)",
     "input `entrada` goes active `veces` times before `antes` s (a level held from the start does "
     "not count)"},
    {"apagado_final",
     {{"salidas", Forma::lineas, 0, 0, false, CAMPO(mascara)}},
     nullptr,
     juzgar_apagado_final,
     false,
     "`salidas` (all)",
     "at the end of the run those lines are off"},
    {"sale",
     {{"estado", Forma::entero, 0, 255, false, CAMPO(estado)},
      {"antes", Forma::segundos, 0, 0, true, CAMPO(plazo_ns)}},
     nullptr,
     juzgar_sale,
     true,
     "`estado` (0), `antes`",
     "the program exits by itself with that status before `antes` s"},
    {"ritmo",
     {{"maximo", Forma::entero, 1, 100000000, true, CAMPO(maximo)}},
     nullptr,
     juzgar_ritmo,
     false,
     "`maximo`",
     "at most `maximo` port accesses in any one second (no busy polling), from the trace"},
    {"encendida",
     {{"salida", Forma::entero, 1, 8, true, CAMPO(salida)},
      {"minimo", Forma::segundos, 0, 0, true, CAMPO(minimo_ns)},
      {"maximo", Forma::segundos, 0, 0, true, CAMPO(maximo_ns)}},
     minimo_y_maximo,
     juzgar_encendida,
     false,
     "`salida`, `minimo`, `maximo`",
     "line `salida`'s first on-stretch lasts from `minimo` to `maximo` s"},
    {"nada_antes",
     {{"antes", Forma::segundos, 0, 0, false, CAMPO(plazo_ns)},
      {"entrada", Forma::entero, 1, 8, false, CAMPO(entrada)},
      {"salidas", Forma::lineas, 0, 0, false, CAMPO(mascara)}},
     antes_o_entrada,
     juzgar_nada_antes,
     false,
     "`antes` or `entrada`, `salidas` (all)",
     "none of those lines is on before `antes` s, or before input `entrada` first goes active (the "
     "whole run if it "
     "never does)"},
    {"orden",
     {{"primero", Forma::suceso, 0, 0, true, CAMPO(primero)},
      {"despues", Forma::suceso, 0, 0, true, CAMPO(despues)}},
     nullptr,
     juzgar_orden,
     false,
     "`primero`, `despues` (each `{ salida = N, encendida = B }` or `{ entrada = N, activa = B }`)",
     "the first `primero` comes before the first `despues` (both must happen after the start)"},
    {"estado_en",
     {{"t", Forma::segundos, 0, 0, true, CAMPO(plazo_ns)},
      {"encendidas", Forma::lineas, 0, 0, false, CAMPO(encendidas)},
      {"apagadas", Forma::lineas, 0, 0, false, CAMPO(apagadas)}},
     encendidas_apagadas,
     juzgar_estado_en,
     false,
     "`t`, `encendidas`, `apagadas`",
     "at `t` s the lines `encendidas` are on and `apagadas` off (after its end, the board as the "
     "program left it)"},
    {"umbral",
     {{"canal", Forma::entero, 1, 4, true, CAMPO(canal)},
      {"valor", Forma::entero, 0, 255, true, CAMPO(umbral)},
      {"salida", Forma::entero, 1, 8, true, CAMPO(salida)},
      {"enciende", Forma::si_no, 0, 0, false, CAMPO(enciende)},
      {"plazo", Forma::segundos, 0, 0, true, CAMPO(plazo_ns)},
      {"mantener", Forma::segundos, 0, 0, false, CAMPO(mantener_ns)}},
     nullptr,
     juzgar_umbral,
     false,
     "`canal`, `valor`, `salida`, `enciende` (false), `plazo`, `mantener`",
     "each time analog channel `canal` rises to `valor` or more, line `salida` is off (on) within "
     "`plazo` s and "
     "stays so while the channel stays there, or for `mantener` s if given"},
};

// Taken from the array itself, so a new row needs no change here.
const int32_t TIPOS_ESPERA_CUANTOS = int32_t(sizeof TIPOS_ESPERA / sizeof TIPOS_ESPERA[0]);

// Exact, case-sensitive match; nullptr for an unknown name. The result points into the static
// table, so it stays valid and must not be freed.
const TipoEspera* tipo_espera(const std::string& nombre) {
  for (const TipoEspera& t : TIPOS_ESPERA)
    if (nombre == t.nombre) return &t;
  return nullptr;
}

// Joins the names in table order, with `o` before the last one. `o` must bring its own spaces: "
// or " ends the list with "estado_en or umbral".
std::string tipos_espera_lista(const std::string& o) {
  std::string s;
  for (int32_t i = 0; i < TIPOS_ESPERA_CUANTOS; ++i)
    s += (i == 0                          ? ""
          : i + 1 == TIPOS_ESPERA_CUANTOS ? o
                                          : ", ") +
         std::string(TIPOS_ESPERA[i].nombre);
  return s;
}
