// SPDX-License-Identifier: MIT
// valores_instalacion.h: Windows's naming rules, as its documentation of file names gives
// them ("Naming Files, Paths, and Namespaces").
#include "valores_instalacion.h"

#include <cwctype>

namespace {

enum : int32_t { TABLERO_MAXIMO = 255 };  // io.dll's own limit for IO_BOARD

bool separador(wchar_t c) { return c == L'\\' || c == L'/'; }

bool prohibido(wchar_t c) {
  return c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' ||
         c == L'*';
}

std::wstring mayusculas(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return s;
}

// CON, PRN, AUX, NUL, COM0..9, LPT0..9 (and the superscript digits Windows counts too),
// whatever follows the first dot, and blanks before it.
bool reservado(const std::wstring& nombre) {
  std::wstring base = mayusculas(nombre.substr(0, nombre.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return true;
  if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0))
    return false;
  const wchar_t d = base[3];
  return (d >= L'0' && d <= L'9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
}

// Each name after the root; "." and ".." are steps, resolved when the path is made full.
int32_t mirar_nombres(const std::wstring& ruta, size_t desde) {
  size_t i = desde;
  while (i <= ruta.size()) {
    size_t fin = i;
    while (fin < ruta.size() && !separador(ruta[fin])) ++fin;
    const std::wstring nombre = ruta.substr(i, fin - i);
    if (!nombre.empty() && nombre != L"." && nombre != L"..") {
      for (wchar_t c : nombre)
        if (prohibido(c)) return CARPETA_CARACTER;
      if (nombre.back() == L'.' || nombre.back() == L' ') return CARPETA_PUNTO;
      if (reservado(nombre)) return CARPETA_RESERVADA;
    }
    i = fin + 1;
  }
  return CARPETA_VALE;
}

bool digitos(const std::wstring& s, size_t desde, size_t hasta, long minimo, long maximo) {
  if (hasta <= desde || hasta - desde > 7) return false;
  long v = 0;
  for (size_t i = desde; i < hasta; ++i) {
    if (s[i] < L'0' || s[i] > L'9') return false;
    v = v * 10 + (s[i] - L'0');
  }
  return v >= minimo && v <= maximo;
}

bool empieza(const std::wstring& s, const wchar_t* prefijo) {
  return mayusculas(s.substr(0, std::wstring(prefijo).size())) == prefijo;
}

}  // namespace

int32_t motivo_carpeta(const std::wstring& ruta) {
  if (ruta.empty()) return CARPETA_VACIA;
  // A drive: X:\ ; a share: \\server\share (both its names checked as names).
  if (ruta.size() >= 3 && std::iswalpha(static_cast<wint_t>(ruta[0])) && ruta[1] == L':' &&
      separador(ruta[2]))
    return mirar_nombres(ruta, 3);
  if (ruta.size() >= 5 && separador(ruta[0]) && separador(ruta[1])) {
    size_t servidor = 2, recurso = ruta.find_first_of(L"\\/", servidor);
    if (recurso == std::wstring::npos || recurso == servidor || recurso + 1 >= ruta.size() ||
        separador(ruta[recurso + 1]))
      return CARPETA_RELATIVA;
    return mirar_nombres(ruta, servidor);
  }
  return CARPETA_RELATIVA;
}

bool tablero_valido(const std::wstring& valor) {
  if (valor.empty() || valor.size() > TABLERO_MAXIMO) return false;
  for (wchar_t c : valor)
    if (c < 0x20 || c == 0x7F || c == L'"') return false;
  if (valor == L"sim") return true;
  if (empieza(valor, L"PIPE:")) return valor.size() > 5;
  if (!empieza(valor, L"COM")) return false;
  const size_t coma = valor.find(L',');
  if (coma == std::wstring::npos) return digitos(valor, 3, valor.size(), 1, 255);
  return digitos(valor, 3, coma, 1, 255) && valor.compare(coma, 6, L",baud=") == 0 &&
         digitos(valor, coma + 6, valor.size(), 300, 4000000);
}
