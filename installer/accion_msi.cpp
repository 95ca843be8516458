// SPDX-License-Identifier: MIT
// The MSI's own check before it copies or removes anything (Windows Installer's Restart
// Manager is not something wixl's packages can ask for): a custom action in the
// package's Binary table that refuses while a running program has a file of the install
// folder loaded, as the NSIS installer does with en_uso.exe. It names the programs in
// the install log and in %TEMP%\Ruzi-en-uso.txt (a silent run shows no box), and the
// install, upgrade or uninstall then ends with 1603 having changed nothing.
//   MirarEnUso   immediate, before InstallValidate; reads INSTALLDIR
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "procesos_en_uso.h"

namespace {

void registrar(MSIHANDLE sesion, const std::wstring& texto) {
  PMSIHANDLE r = MsiCreateRecord(1);
  MsiRecordSetStringW(r, 0, texto.c_str());
  MsiProcessMessage(sesion, INSTALLMESSAGE_INFO, r);
}

std::wstring ancho(const std::string& s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring r(static_cast<size_t>(n - 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &r[0], n);
  return r;
}

std::string estrecho(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string r(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &r[0], n, nullptr, nullptr);
  return r;
}

// %TEMP%\Ruzi-en-uso.txt, as the NSIS installer writes it: the folder, then one line per
// program.
void dejar_motivo(const std::wstring& carpeta, const std::string& lineas) {
  wchar_t tmp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, tmp);
  if (n == 0 || n >= MAX_PATH) return;
  std::wstring ruta = std::wstring(tmp) + L"Ruzi-en-uso.txt";
  HANDLE f = CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string texto = estrecho(carpeta) + "\r\n" + lineas;
  DWORD escritos = 0;
  WriteFile(f, texto.data(), static_cast<DWORD>(texto.size()), &escritos, nullptr);
  CloseHandle(f);
}

}  // namespace

extern "C" UINT __stdcall MirarEnUso(MSIHANDLE sesion) {
  wchar_t carpeta[MAX_PATH] = L"";
  DWORD tam = MAX_PATH;
  if (MsiGetPropertyW(sesion, L"INSTALLDIR", carpeta, &tam) != ERROR_SUCCESS || !carpeta[0])
    return ERROR_SUCCESS;
  DWORD atributos = GetFileAttributesW(carpeta);
  if (atributos == INVALID_FILE_ATTRIBUTES || !(atributos & FILE_ATTRIBUTE_DIRECTORY))
    return ERROR_SUCCESS;
  std::vector<std::string> hallados;
  if (!procesos_en_uso(carpeta, {}, &hallados)) {
    const std::wstring porque = L"Ruzi: could not find out which programs use " +
                                std::wstring(carpeta) + L"; nothing was changed.";
    dejar_motivo(carpeta, estrecho(porque) + "\r\n");
    registrar(sesion, porque);
    return ERROR_INSTALL_FAILURE;
  }
  if (hallados.empty()) return ERROR_SUCCESS;
  std::string lineas;
  for (const std::string& h : hallados) lineas += h + "\r\n";
  dejar_motivo(carpeta, lineas);
  registrar(sesion, L"Ruzi: these programs use files of " + std::wstring(carpeta) + L": " +
                        ancho(lineas) + L"Nothing was changed. Close them and try again.");
  return ERROR_INSTALL_FAILURE;
}
