// The installer's helper: which running processes have a file of FOLDER loaded (their
// program or any DLL: a student's program that loaded primitivas_talda.dll from there
// counts), from a Toolhelp snapshot of each process's modules. The installer and the
// uninstaller run it before they touch anything, and refuse while it names one.
//   en_uso.exe FOLDER [--ignorar NAME]...   NAME: a program in FOLDER not to count (the
//                                            uninstaller itself)
// Prints one line per process, "NAME (pid N)", and exits 1 when there is one, 0 when
// there is none, 2 on a usage error or when the processes cannot be listed.
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace {

std::wstring minusculas(std::wstring s) {
  for (wchar_t& c : s) c = towlower(c);
  return s;
}

// True when `ruta` lies inside `carpeta` (both lower case, `carpeta` ending in '\').
bool dentro(const std::wstring& ruta, const std::wstring& carpeta) {
  return ruta.size() > carpeta.size() && ruta.compare(0, carpeta.size(), carpeta) == 0;
}

std::string estrecho(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string r(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &r[0], n, nullptr, nullptr);
  r.resize(static_cast<size_t>(n - 1));
  return r;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: en_uso FOLDER [--ignorar NAME]...\n");
    return 2;
  }
  wchar_t completa[MAX_PATH];
  DWORD n = GetFullPathNameW(argv[1], MAX_PATH, completa, nullptr);
  if (n == 0 || n >= MAX_PATH) return 2;
  std::wstring carpeta = minusculas(completa);
  while (!carpeta.empty() && (carpeta.back() == L'\\' || carpeta.back() == L'/')) carpeta.pop_back();
  carpeta += L'\\';
  std::vector<std::wstring> ignorados;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (wcscmp(argv[i], L"--ignorar") != 0) return 2;
    ignorados.push_back(carpeta + minusculas(argv[i + 1]));
  }

  HANDLE procesos = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (procesos == INVALID_HANDLE_VALUE) return 2;
  PROCESSENTRY32W p;
  p.dwSize = sizeof p;
  DWORD yo = GetCurrentProcessId();
  int hallados = 0;
  for (BOOL hay = Process32FirstW(procesos, &p); hay; hay = Process32NextW(procesos, &p)) {
    if (p.th32ProcessID == yo || p.th32ProcessID == 0) continue;
    HANDLE modulos = INVALID_HANDLE_VALUE;
    // A snapshot can fail while the process starts or ends (ERROR_BAD_LENGTH): again.
    for (int vuelta = 0; vuelta < 5 && modulos == INVALID_HANDLE_VALUE; ++vuelta) {
      modulos = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, p.th32ProcessID);
      if (modulos == INVALID_HANDLE_VALUE && GetLastError() != ERROR_BAD_LENGTH) break;
    }
    if (modulos == INVALID_HANDLE_VALUE) continue;  // gone, or not ours to look into
    MODULEENTRY32W m;
    m.dwSize = sizeof m;
    bool usa = false, ignorado = false;
    for (BOOL hay_m = Module32FirstW(modulos, &m); hay_m; hay_m = Module32NextW(modulos, &m)) {
      std::wstring ruta = minusculas(m.szExePath);
      if (!dentro(ruta, carpeta)) continue;
      usa = true;
      for (const std::wstring& ig : ignorados)
        if (ruta == ig) ignorado = true;
    }
    CloseHandle(modulos);
    if (usa && !ignorado) {
      printf("%s (pid %lu)\n", estrecho(p.szExeFile).c_str(), static_cast<unsigned long>(p.th32ProcessID));
      ++hallados;
    }
  }
  CloseHandle(procesos);
  fflush(stdout);
  return hallados ? 1 : 0;
}
