// SPDX-License-Identifier: MIT
// Desinstalar.exe, the uninstaller people and deployment tools start: runs the NSIS
// uninstaller beside it (desinstalador.exe) in place ("_?=FOLDER", so that it does not
// copy itself to TEMP and return at once) with the same arguments, waits for it, and
// returns its exit code: 0 uninstalled, 1 cancelled, 3 refused (a program uses the
// files). 2 when the uninstaller is not there or cannot be started. 6, having started
// nothing, when its folder is not where the registry says Ruzi was installed (a copy of
// the two files elsewhere must not delete that folder's same-named files); the reason is
// left in %TEMP%\Ruzi-rechazo.txt, as the installers leave theirs. After a done
// uninstall it deletes the uninstaller's file, which could not while it ran, and the
// folder when nothing else is left in it.
#include <windows.h>

#include <stdlib.h>
#include <wchar.h>

#include <string>

namespace {

enum : int { CODIGO_NO_INSTALADO = 6 };
const wchar_t* const CLAVE = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ruzi";

// The folder as Windows resolves it, without a trailing backslash, for comparing.
std::wstring completa(const std::wstring& ruta) {
  wchar_t r[MAX_PATH];
  DWORD n = GetFullPathNameW(ruta.c_str(), MAX_PATH, r, nullptr);
  std::wstring s = n == 0 || n >= MAX_PATH ? ruta : std::wstring(r, n);
  while (s.size() > 3 && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
  return s;
}

bool instalado_en(HKEY raiz, const std::wstring& carpeta) {
  wchar_t dato[MAX_PATH + 1] = L"";
  DWORD tipo = 0, tam = sizeof dato - sizeof(wchar_t);
  HKEY k;
  if (RegOpenKeyExW(raiz, CLAVE, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  LONG r = RegQueryValueExW(k, L"InstallLocation", nullptr, &tipo, reinterpret_cast<BYTE*>(dato),
                            &tam);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS || tipo != REG_SZ) return false;
  dato[tam / sizeof(wchar_t)] = L'\0';
  return dato[0] && lstrcmpiW(completa(dato).c_str(), completa(carpeta).c_str()) == 0;
}

// The user's language as the kit's programs choose it: LANGUAGE first, then Windows's.
bool en_espanol() {
  const char* l = getenv("LANGUAGE");
  if (l && l[0]) return l[0] == 'e' && l[1] == 's';
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_SPANISH;
}

void dejar_motivo(const wchar_t* temporal, const std::wstring& carpeta) {
  const std::wstring texto =
      std::to_wstring(CODIGO_NO_INSTALADO) + L" " +
      (en_espanol() ? L"Ruzi no está instalado en " + carpeta +
                          L" (el registro no guarda esa carpeta): no se ha borrado nada."
                    : L"Ruzi is not installed in " + carpeta +
                          L" (the registry records no install there): nothing was deleted.") +
      L"\r\n";
  int n = WideCharToMultiByte(CP_ACP, 0, texto.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return;
  std::string a(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, texto.c_str(), -1, &a[0], n, nullptr, nullptr);
  HANDLE f = CreateFileW((std::wstring(temporal) + L"Ruzi-rechazo.txt").c_str(), GENERIC_WRITE, 0,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD escritos = 0;
  WriteFile(f, a.data(), static_cast<DWORD>(a.size()), &escritos, nullptr);
  CloseHandle(f);
}

}  // namespace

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
  if (!instalado_en(HKEY_LOCAL_MACHINE, carpeta) && !instalado_en(HKEY_CURRENT_USER, carpeta)) {
    dejar_motivo(temporal, carpeta);
    return CODIGO_NO_INSTALADO;
  }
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
