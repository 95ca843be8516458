// SPDX-License-Identifier: MIT
// The NSIS installer's helper: which running processes have a file of FOLDER loaded
// (procesos_en_uso.h). The installer and the uninstaller run it before they touch
// anything, and refuse while it names one.
//   en_uso.exe FOLDER [--ignorar NAME]...   NAME: a program in FOLDER not to count (the
//                                            uninstaller itself)
// Prints one line per process, "NAME (pid N)", and exits 1 when there is one, 0 when
// there is none, 2 on a usage error or when the processes cannot be listed.
#include <stdio.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "procesos_en_uso.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: en_uso FOLDER [--ignorar NAME]...\n");
    return 2;
  }
  std::vector<std::wstring> ignorados;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (wcscmp(argv[i], L"--ignorar") != 0) return 2;
    ignorados.push_back(argv[i + 1]);
  }
  std::vector<std::string> hallados;
  if (!procesos_en_uso(argv[1], ignorados, &hallados)) return 2;
  for (const std::string& h : hallados) printf("%s\n", h.c_str());
  fflush(stdout);
  return hallados.empty() ? 0 : 1;
}
