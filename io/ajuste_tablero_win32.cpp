// SPDX-License-Identifier: MIT
// Windows side of ajuste_tablero.h. The machine's setting is the registry value Tablero
// (a string, as IO_BOARD would hold it) of HKLM\Software\Ruzi, which the installers write
// from their TABLERO property and an IT person may set by Group Policy. On 64-bit Windows
// the 64-bit view is read first, then the 32-bit one (HKLM\Software\WOW6432Node\Ruzi),
// where 32-bit installers such as ours write: the value works wherever it was put.
#include "ajuste_tablero.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "texto_io.h"

#ifndef KEY_WOW64_64KEY
#define KEY_WOW64_64KEY 0x0100
#endif
#ifndef KEY_WOW64_32KEY
#define KEY_WOW64_32KEY 0x0200
#endif

namespace {

const wchar_t* const CLAVE = L"Software\\Ruzi";
const wchar_t* const VALOR = L"Tablero";
const char* const NOMBRE_32 = "HKLM\\Software\\WOW6432Node\\Ruzi";
const char* const NOMBRE = "HKLM\\Software\\Ruzi";
enum : int32_t { LARGO_MAXIMO = 255 };  // IO_BOARD's own limit

std::string estrecho(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string r(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, -1, &r[0], n, nullptr, nullptr);
  return r;
}

bool vista_32_aparte() {
  BOOL wow = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow) && wow;
}

// 1 read into `a`, 0 no value there, -1 a value that cannot be used (a.problema says why).
int32_t leer(REGSAM vista, const char* nombre, AjusteTablero* a) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CLAVE, 0, KEY_QUERY_VALUE | vista, &k) != ERROR_SUCCESS)
    return 0;
  wchar_t texto[LARGO_MAXIMO + 2] = {};
  DWORD tipo = 0, tam = sizeof texto - sizeof(wchar_t);
  LONG r = RegQueryValueExW(k, VALOR, nullptr, &tipo, reinterpret_cast<BYTE*>(texto), &tam);
  RegCloseKey(k);
  if (r == ERROR_FILE_NOT_FOUND) return 0;
  a->donde = std::string(nombre) + "\\Tablero";
  char b[512];
  if (r == ERROR_MORE_DATA) {
    std::snprintf(b, sizeof b,
                  _("the machine's board setting %s is longer than %d characters: not used"),
                  a->donde.c_str(), LARGO_MAXIMO);
    a->problema = b;
    return -1;
  }
  if (r != ERROR_SUCCESS || (tipo != REG_SZ && tipo != REG_EXPAND_SZ)) {
    std::snprintf(b, sizeof b, _("the machine's board setting %s is not a text value: not used"),
                  a->donde.c_str());
    a->problema = b;
    return -1;
  }
  texto[tam / sizeof(wchar_t)] = L'\0';
  a->valor = estrecho(texto);
  // Spaces around a value typed into regedit are not part of it.
  size_t i = a->valor.find_first_not_of(" \t");
  a->valor = i == std::string::npos ? std::string()
                                    : a->valor.substr(i, a->valor.find_last_not_of(" \t") - i + 1);
  return 1;
}

}  // namespace

AjusteTablero ajuste_tablero() {
  AjusteTablero a{std::string(), ORIGEN_DEFECTO, std::string(), std::string()};
  const char* entorno = std::getenv("IO_BOARD");
  if (entorno && entorno[0]) {
    a.valor = entorno;
    a.origen = ORIGEN_ENTORNO;
    a.donde = "IO_BOARD";
    return a;
  }
  // The 64-bit view where there is one apart, then the one a 32-bit program sees by default.
  int32_t r = vista_32_aparte() ? leer(KEY_WOW64_64KEY, NOMBRE, &a) : 0;
  if (r == 0) r = leer(KEY_WOW64_32KEY, vista_32_aparte() ? NOMBRE_32 : NOMBRE, &a);
  if (r == 1 && !a.valor.empty()) {
    a.origen = ORIGEN_MAQUINA;
    return a;
  }
  // Nothing, an empty value, or one that cannot be used: the default board.
  a.valor.clear();
  if (r != -1) a.donde.clear();
  return a;
}
