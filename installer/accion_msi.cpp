// SPDX-License-Identifier: MIT
// The MSI's own checks before it copies or removes anything (Windows Installer's Restart
// Manager is not something wixl's packages can ask for), custom actions in the package's
// Binary table that end the install, upgrade or uninstall with 1603 having changed
// nothing, the reason in the install log and in %TEMP%\Ruzi-rechazo.txt (a silent run
// shows no box):
//   MirarValores  immediate, before AppSearch: INSTALLDIR and TABLERO as given on the
//                 command line, by the NSIS installer's rules (valores_instalacion.h); a
//                 relative INSTALLDIR would install into msiexec's working folder
//   MirarNsis     immediate, after AppSearch: refuses while the NSIS installer's install
//                 is there (RUZI_NSIS_TODOS, RUZI_NSIS_USUARIO: its uninstall entry's
//                 folder), as that installer refuses an install from this package
//   MirarEnUso    immediate, before InstallValidate; reads INSTALLDIR: refuses while a
//                 running program has a file of the folder loaded, or holds one open, as
//                 the NSIS installer does with en_uso.exe, naming them in
//                 %TEMP%\Ruzi-en-uso.txt too
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "procesos_en_uso.h"
#include "valores_instalacion.h"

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

void escribir_temporal(const wchar_t* nombre, const std::string& texto) {
  wchar_t tmp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, tmp);
  if (n == 0 || n >= MAX_PATH) return;
  std::wstring ruta = std::wstring(tmp) + nombre;
  HANDLE f = CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD escritos = 0;
  WriteFile(f, texto.data(), static_cast<DWORD>(texto.size()), &escritos, nullptr);
  CloseHandle(f);
}

// A refusal: in the log and, as "1603 reason", in %TEMP%\Ruzi-rechazo.txt.
UINT rechazar(MSIHANDLE sesion, const std::wstring& porque) {
  registrar(sesion, porque);
  escribir_temporal(L"Ruzi-rechazo.txt", "1603 " + estrecho(porque) + "\r\n");
  return ERROR_INSTALL_FAILURE;
}

// %TEMP%\Ruzi-en-uso.txt, as the NSIS installer writes it: the folder, then one line per
// program or file.
void dejar_en_uso(const std::wstring& carpeta, const std::string& lineas) {
  escribir_temporal(L"Ruzi-en-uso.txt", estrecho(carpeta) + "\r\n" + lineas);
}

std::wstring propiedad(MSIHANDLE sesion, const wchar_t* nombre) {
  wchar_t valor[1024] = L"";
  DWORD tam = sizeof valor / sizeof valor[0];
  if (MsiGetPropertyW(sesion, nombre, valor, &tam) != ERROR_SUCCESS) return std::wstring();
  return valor;
}

// The files directly in the folder: what the package put there is among them.
std::vector<std::wstring> archivos_de(const std::wstring& carpeta) {
  std::vector<std::wstring> r;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW((carpeta + L"\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return r;
  do {
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) r.push_back(d.cFileName);
  } while (FindNextFileW(h, &d));
  FindClose(h);
  return r;
}

const wchar_t* const MOTIVOS[] = {
    L"",
    L"is empty",
    L"is not a full path (C:\\... or \\\\server\\share\\...): it would install into msiexec's "
    L"working folder",
    L"names a device (CON, NUL, AUX, PRN, COMn, LPTn)",
    L"has a name ending in a dot or a space, which Windows drops",
    L"has a character Windows forbids in names (< > : \" | ? * or a control character)",
};

}  // namespace

extern "C" UINT __stdcall MirarValores(MSIHANDLE sesion) {
  const std::wstring carpeta = propiedad(sesion, L"INSTALLDIR");
  if (!carpeta.empty()) {
    const int32_t m = motivo_carpeta(carpeta);
    if (m != CARPETA_VALE)
      return rechazar(sesion, L"Ruzi: INSTALLDIR=" + carpeta + L" " + MOTIVOS[m] +
                                  L"; nothing was changed.");
  }
  const std::wstring tablero = propiedad(sesion, L"TABLERO");
  if (!tablero.empty() && !tablero_valido(tablero))
    return rechazar(sesion, L"Ruzi: TABLERO=" + tablero +
                                L" is no board io.dll drives (sim, pipe:NAME, COMn, "
                                L"COMn,baud=N; at most 255 characters); nothing was changed.");
  return ERROR_SUCCESS;
}

extern "C" UINT __stdcall MirarNsis(MSIHANDLE sesion) {
  std::wstring carpeta = propiedad(sesion, L"RUZI_NSIS_TODOS");
  if (carpeta.empty()) carpeta = propiedad(sesion, L"RUZI_NSIS_USUARIO");
  if (carpeta.empty()) return ERROR_SUCCESS;
  return rechazar(sesion, L"Ruzi is installed by its .exe installer in " + carpeta +
                              L" already: uninstall that one first (its Desinstalar.exe); "
                              L"nothing was changed.");
}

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
    dejar_en_uso(carpeta, estrecho(porque) + "\r\n");
    return rechazar(sesion, porque);
  }
  std::string lineas;
  for (const std::string& h : hallados) lineas += h + "\r\n";
  if (!hallados.empty()) {
    dejar_en_uso(carpeta, lineas);
    return rechazar(sesion, L"Ruzi: these programs use files of " + std::wstring(carpeta) + L": " +
                                ancho(lineas) + L"Nothing was changed. Close them and try again.");
  }
  std::vector<std::wstring> abiertos;
  archivos_abiertos(carpeta, archivos_de(carpeta), &abiertos);
  if (abiertos.empty()) return ERROR_SUCCESS;
  for (const std::wstring& a : abiertos) lineas += estrecho(a) + "\r\n";
  dejar_en_uso(carpeta, lineas);
  return rechazar(sesion, L"Ruzi: these files of " + std::wstring(carpeta) +
                              L" cannot be replaced or deleted (a program holds them open, or "
                              L"they are read-only): " +
                              ancho(lineas) +
                              L"Nothing was changed. Close that program and try again.");
}
