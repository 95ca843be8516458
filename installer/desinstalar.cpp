// SPDX-License-Identifier: MIT
// Desinstalar.exe, the uninstaller people and deployment tools start: runs the NSIS
// uninstaller beside it (desinstalador.exe) in place ("_?=FOLDER", so that it does not
// copy itself to TEMP and return at once) with the same arguments, waits for it, and
// returns its exit code: 0 uninstalled, 1 cancelled, 3 refused (a program uses the
// files). 2 when the uninstaller is not there or cannot be started. After a done
// uninstall it deletes the uninstaller's file, which could not while it ran, and the
// folder when nothing else is left in it.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t propio[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, propio, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  std::wstring carpeta(propio, n);
  carpeta.erase(carpeta.find_last_of(L"\\/"));
  // Neither this process nor the uninstaller may sit in the folder that is to go (a
  // shortcut starts this one there).
  wchar_t temporal[MAX_PATH];
  DWORD t = GetTempPathW(MAX_PATH, temporal);
  if (t == 0 || t >= MAX_PATH) return 2;
  SetCurrentDirectoryW(temporal);
  // Our own arguments: the command line after the program's name.
  const wchar_t* c = GetCommandLineW();
  bool comillas = false;
  for (; *c && (comillas || (*c != L' ' && *c != L'\t')); ++c)
    if (*c == L'"') comillas = !comillas;
  while (*c == L' ' || *c == L'\t') ++c;
  // A "_?=" of the caller's (as an earlier uninstaller was run) gives way to ours: NSIS
  // takes everything after the first one as the folder.
  std::wstring argumentos(c);
  std::wstring::size_type suyo = argumentos.find(L"_?=");
  if (suyo != std::wstring::npos) argumentos.erase(suyo);
  std::wstring orden = L"\"" + carpeta + L"\\desinstalador.exe\" " + argumentos + L" _?=" + carpeta;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(nullptr, &orden[0], nullptr, nullptr, FALSE, 0, nullptr, temporal, &si, &pi))
    return 2;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD codigo = 2;
  GetExitCodeProcess(pi.hProcess, &codigo);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The uninstaller could not delete its own file while it ran; this program was moved out
  // of the folder by it (see FUERA in ruzi.nsi). Done, so the folder goes when it is empty.
  if (codigo == 0) {
    DeleteFileW((carpeta + L"\\desinstalador.exe").c_str());
    RemoveDirectoryW(carpeta.c_str());
  }
  return static_cast<int>(codigo);
}
