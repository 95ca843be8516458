// SPDX-License-Identifier: MIT
// The NSIS installer's helper: which running processes have a file of FOLDER loaded
// (procesos_en_uso.h), and which of the installer's files a program holds open. The
// installer and the uninstaller run it before they touch anything, and refuse while it
// names one.
//   en_uso.exe FOLDER [--ignorar NAME]... [--archivo NAME]...
//     --ignorar NAME   a program in FOLDER not to count (the uninstaller itself)
//     --archivo NAME   a file in FOLDER that is to be replaced or deleted
// Prints one line per process, "NAME (pid N)", and exits 1 when there is one; else one
// line per file held open, and exits 3 when there is one; 0 when nothing is in use, 2 on
// a usage error or when the processes cannot be listed.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "procesos_en_uso.h"

namespace {

std::string estrecho(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string r(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &r[0], n, nullptr, nullptr);
  return r;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: en_uso FOLDER [--ignorar NAME]... [--archivo NAME]...\n");
    return 2;
  }
  std::vector<std::wstring> ignorados, archivos;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (wcscmp(argv[i], L"--ignorar") == 0)
      ignorados.push_back(argv[i + 1]);
    else if (wcscmp(argv[i], L"--archivo") == 0)
      archivos.push_back(argv[i + 1]);
    else
      return 2;
  }
  if (argc % 2 != 0) return 2;
  std::vector<std::string> hallados;
  if (!procesos_en_uso(argv[1], ignorados, &hallados)) return 2;
  for (const std::string& h : hallados) printf("%s\n", h.c_str());
  if (!hallados.empty()) {
    fflush(stdout);
    return 1;
  }
  std::vector<std::wstring> abiertos;
  archivos_abiertos(argv[1], archivos, &abiertos);
  for (const std::wstring& a : abiertos) printf("%s\n", estrecho(a).c_str());
  fflush(stdout);
  return abiertos.empty() ? 0 : 3;
}
