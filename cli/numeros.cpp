// SPDX-License-Identifier: MIT
#include "numeros.h"

#include <cstdio>
#include <cstdlib>

#include "traduccion.h"

namespace {

// Reads command-line text as numbers under a strict grammar and words the refusals. interpretar
// takes whole numbers digit by digit, whatever their range; numero_leer and numero_error both rest
// on it with the same sign rule, so for the same limits the error is empty exactly when the
// reading succeeds. real_leer checks the characters itself and leaves the conversion to strtod.
// Results are written only on success.
int digito(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  // A digit too big for the base is refused like any other character: 'a' in decimal, '2' in
  // binary.
  return d < base ? d : -1;
}

// The number the text writes, whatever its range; `negativos`: a '-' may come first.
bool interpretar(const std::string& texto, bool negativos, int64_t* valor) {
  size_t i = 0;
  bool negativo = false;
  if (i < texto.size() && texto[i] == '-' && negativos) {
    negativo = true;
    ++i;
  }
  int base = 10;
  // After a '-' no prefix is recognised, so "-0x10" fails at the 'x'.
  if (!negativo && texto.size() > i + 1 && texto[i] == '0' &&
      (texto[i + 1] == 'x' || texto[i + 1] == 'X' || texto[i + 1] == 'b' || texto[i + 1] == 'B')) {
    base = (texto[i + 1] == 'x' || texto[i + 1] == 'X') ? 16 : 2;
    i += 2;
  }
  // Refuses "", "-" and a bare "0x", which would otherwise read as zero.
  if (i >= texto.size()) return false;
  // Magnitudes past 2^62 are refused before they could overflow; no range here needs them.
  int64_t x = 0;
  for (; i < texto.size(); ++i) {
    int d = digito(texto[i], base);
    if (d < 0) return false;
    // This is x * base + d <= 2^62 solved for x. In binary, x = 2^61 may take a 0 but not a 1.
    if (x > ((int64_t{1} << 62) - d) / base) return false;  // checked before it could overflow
    x = x * base + d;
  }
  *valor = negativo ? -x : x;
  return true;
}

}  // namespace

bool numero_leer(const std::string& texto, int64_t minimo, int64_t maximo, int64_t* valor) {
  int64_t x;
  if (!interpretar(texto, minimo < 0, &x) || x < minimo || x > maximo) return false;
  *valor = x;
  return true;
}

std::string numero_error(const std::string& texto, int64_t minimo, int64_t maximo) {
  int64_t x;
  char m[512];
  if (!interpretar(texto, minimo < 0, &x)) {
    std::snprintf(m, sizeof m, _("'%s' is not a number in %s (decimal, 0x hex or 0b binary)"),
                  texto.c_str(), numero_rango(minimo, maximo).c_str());
    return m;
  }
  if (x >= minimo && x <= maximo) return "";
  // When the text is not the plain decimal form, the message adds the value read: "0x1F" against
  // 1..8 gives "'0x1F' is 31, outside 1..8".
  if (std::to_string(x) == texto)
    std::snprintf(m, sizeof m, _("'%s' is outside %s"), texto.c_str(),
                  numero_rango(minimo, maximo).c_str());
  else
    std::snprintf(m, sizeof m, _("'%s' is %lld, outside %s"), texto.c_str(),
                  static_cast<long long>(x), numero_rango(minimo, maximo).c_str());
  return m;
}

bool real_leer(const std::string& texto, double minimo, double maximo, double* valor) {
  size_t i = 0;
  if (i < texto.size() && texto[i] == '-' && minimo < 0) ++i;
  size_t cifras = 0, punto = 0;
  for (; i < texto.size(); ++i) {
    if (texto[i] >= '0' && texto[i] <= '9')
      ++cifras;
    else if (texto[i] == '.' && punto == 0)
      ++punto;
    else
      return false;
  }
  // At least one digit is needed: "5." and ".5" pass, "." does not.
  if (cifras == 0 || cifras > 30) return false;
  // strtod follows the locale's decimal point. The scan allows only '.', so LC_NUMERIC must stay
  // "C", as traduccion_iniciar sets it; under a comma locale "0.5" would read as 0.
  double x = std::strtod(texto.c_str(), nullptr);
  if (!(x >= minimo && x <= maximo)) return false;
  *valor = x;
  return true;
}

std::string numero_rango(int64_t minimo, int64_t maximo, bool formas) {
  std::string r = std::to_string(minimo) + ".." + std::to_string(maximo);
  if (formas) r += std::string(" ") + _("(decimal, 0x hex or 0b binary)");
  return r;
}
