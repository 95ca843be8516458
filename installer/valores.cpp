// SPDX-License-Identifier: MIT
// The NSIS installer's helper for the values of its command line (valores_instalacion.h),
// run before anything is made. The value comes in the environment variable RUZI_VALOR,
// where no quote or control character of it is lost on the way:
//   valores.exe carpeta   exit code: 0 the folder can be used, else its MotivoCarpeta
//   valores.exe tablero   exit code: 0 a board io.dll drives, 1 not
// 9 on a usage error.
#include <stdlib.h>
#include <wchar.h>

#include <string>

#include "valores_instalacion.h"

int wmain(int argc, wchar_t** argv) {
  const wchar_t* v = _wgetenv(L"RUZI_VALOR");
  if (argc != 2) return 9;
  const std::wstring valor = v ? v : L"";
  if (wcscmp(argv[1], L"carpeta") == 0) return motivo_carpeta(valor);
  if (wcscmp(argv[1], L"tablero") == 0) return tablero_valido(valor) ? 0 : 1;
  return 9;
}
