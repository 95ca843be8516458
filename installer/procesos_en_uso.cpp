// SPDX-License-Identifier: MIT
// procesos_en_uso.h: the Toolhelp snapshot of every process's modules.
#include "procesos_en_uso.h"

#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <wchar.h>

namespace {

std::wstring minusculas(std::wstring s) {
  for (wchar_t& c : s) c = towlower(c);
  return s;
}

// True when `ruta` lies inside `carpeta` (both lower case, `carpeta` ending in '\').
bool dentro(const std::wstring& ruta, const std::wstring& carpeta) {
  // The size must be strictly greater, so the folder itself does not count. The ending backslash
  // keeps siblings out: c:\ruzi2\a.dll does not start with c:\ruzi\.
  return ruta.size() > carpeta.size() && ruta.compare(0, carpeta.size(), carpeta) == 0;
}

std::string estrecho(const std::wstring& w) {
  // With length -1 the count includes the closing NUL: "ab" gives n = 3. The buffer takes all
  // three bytes and the resize below cuts it back to 2.
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string r(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &r[0], n, nullptr, nullptr);
  r.resize(static_cast<size_t>(n - 1));
  return r;
}

}  // namespace

// Appends to `hallados` without clearing it. True with nothing added means that no process it
// could look into counted; false means that the folder could not be resolved or the process list
// not taken.
bool procesos_en_uso(const std::wstring& carpeta_dada,
                     const std::vector<std::wstring>& ignorados_dados,
                     std::vector<std::string>* hallados) {
  wchar_t completa[MAX_PATH];
  DWORD n = GetFullPathNameW(carpeta_dada.c_str(), MAX_PATH, completa, nullptr);
  // When the buffer is too small the call returns the size it needs, so n >= MAX_PATH means
  // `completa` holds no usable path.
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring carpeta = minusculas(completa);
  // Ends the folder in exactly one backslash, whatever was given: "C:\Ruzi" and "C:\Ruzi\" both
  // become "c:\ruzi\", as dentro() needs.
  while (!carpeta.empty() && (carpeta.back() == L'\\' || carpeta.back() == L'/'))
    carpeta.pop_back();
  carpeta += L'\\';
  std::vector<std::wstring> ignorados;
  // Full paths, so a program of the same name in another folder, or in a subfolder, is not
  // ignored.
  for (const std::wstring& i : ignorados_dados) ignorados.push_back(carpeta + minusculas(i));
  HANDLE procesos = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (procesos == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W p;
  p.dwSize = sizeof p;
  DWORD yo = GetCurrentProcessId();
  for (BOOL hay = Process32FirstW(procesos, &p); hay; hay = Process32NextW(procesos, &p)) {
    // Process id 0 would make the module snapshot below describe this very process.
    if (p.th32ProcessID == yo || p.th32ProcessID == 0) continue;
    HANDLE modulos = INVALID_HANDLE_VALUE;
    // A snapshot can fail while the process starts or ends (ERROR_BAD_LENGTH): again.
    for (int vuelta = 0; vuelta < 5 && modulos == INVALID_HANDLE_VALUE; ++vuelta) {
      // TH32CS_SNAPMODULE32 adds the 32-bit modules of a 32-bit process when the caller is 64-bit.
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
      char linea[400];
      snprintf(linea, sizeof linea, "%s (pid %lu)", estrecho(p.szExeFile).c_str(),
               static_cast<unsigned long>(p.th32ProcessID));
      hallados->push_back(linea);
    }
  }
  CloseHandle(procesos);
  return true;
}

void archivos_abiertos(const std::wstring& carpeta, const std::vector<std::wstring>& nombres,
                       std::vector<std::wstring>* hallados) {
  for (const std::wstring& nombre : nombres) {
    const std::wstring ruta = carpeta + L"\\" + nombre;
    // Share mode 0 makes the open fail while another handle to the file conflicts with it, and
    // OPEN_EXISTING keeps the probe from creating a missing file.
    HANDLE f = CreateFileW(ruta.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      // Closed at once, so that the probe itself does not hold the file; the answer is true only
      // of that moment.
      CloseHandle(f);
      continue;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) continue;
    // Shared, locked, read-only or not ours to write: the copy or the delete would fail.
    hallados->push_back(nombre);
  }
}
