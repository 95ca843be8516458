// SPDX-License-Identifier: MIT
// Windows side of plataforma_cargar: io.dll by full path from the folder of the module that
// holds this code, then the platform's safe default folders (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS:
// the program's folder, folders added with AddDllDirectory, System32), which leave out the
// working directory and PATH: the standard protection against a planted DLL. Where the
// system lacks those flags (Windows 7 without KB2533623, older), the same folders are tried
// by full path. Paths are wide, so a folder name outside the ANSI code page still works.
#include "plataforma.h"

#include "aviso.h"
#include "texto_io.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>

#ifndef LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#endif
#ifndef LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#endif

namespace {

// Full file name of a module, however long.
std::wstring nombre_modulo(HMODULE m) {
  std::wstring r(MAX_PATH, L'\0');
  for (int vuelta = 0; vuelta < 8; ++vuelta) {
    DWORD n = GetModuleFileNameW(m, &r[0], static_cast<DWORD>(r.size()));
    if (n == 0) return std::wstring();
    if (n < r.size()) {
      r.resize(n);
      return r;
    }
    r.resize(r.size() * 2);
  }
  return std::wstring();
}

std::wstring carpeta_de(const std::wstring& ruta) {
  std::wstring::size_type barra = ruta.find_last_of(L"\\/");
  return barra == std::wstring::npos ? std::wstring() : ruta.substr(0, barra);
}

HMODULE modulo_propio() {
  HMODULE propio = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&modulo_propio), &propio))
    return nullptr;
  return propio;
}

// True where the system offers the LOAD_LIBRARY_SEARCH_* flags.
bool hay_busqueda_segura() {
  HMODULE k = GetModuleHandleA("kernel32.dll");
  return k && GetProcAddress(k, "AddDllDirectory") != nullptr;
}

// The machine a module in memory was built for.
WORD maquina_de(HMODULE m) {
  const unsigned char* base = reinterpret_cast<const unsigned char*>(m);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->FileHeader.Machine;
}

const char* nombre_maquina(WORD m) {
  switch (m) {
    case IMAGE_FILE_MACHINE_I386: return "32-bit x86";
    case 0x8664: return "64-bit x64";
    case 0xAA64: return "ARM64";
    case 0x01C4: return "ARM";
    default: return _("another machine");
  }
}

std::string estrecho_en(UINT pagina, const std::wstring& w) {
  int n = WideCharToMultiByte(pagina, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string r(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(pagina, 0, w.c_str(), -1, &r[0], n, nullptr, nullptr);
  r.resize(static_cast<size_t>(n - 1));
  return r;
}

// UTF-8, as the messages a path goes into (aviso.h).
std::string estrecho(const std::wstring& w) { return estrecho_en(CP_UTF8, w); }

// Why the file must not be loaded, read from its headers before anything of it runs; empty
// when it may.
std::string objecion(const std::wstring& ruta, WORD nuestra) {
  DWORD atributos = GetFileAttributesW(ruta.c_str());
  if (atributos & FILE_ATTRIBUTE_DIRECTORY) return _("a folder, not a DLL");
  HANDLE f = CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return _("it cannot be read");
  unsigned char dos[64] = {};
  unsigned char pe[24] = {};
  DWORD leidos = 0;
  bool ok = ReadFile(f, dos, sizeof dos, &leidos, nullptr) && leidos == sizeof dos &&
            dos[0] == 'M' && dos[1] == 'Z';
  if (ok) {
    LONG desde = static_cast<LONG>(dos[0x3C] | dos[0x3D] << 8 | dos[0x3E] << 16 |
                                   static_cast<DWORD>(dos[0x3F]) << 24);
    ok = desde > 0 && SetFilePointer(f, desde, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ReadFile(f, pe, sizeof pe, &leidos, nullptr) && leidos == sizeof pe &&
         memcmp(pe, "PE\0\0", 4) == 0;
  }
  CloseHandle(f);
  if (!ok) return _("not a DLL (no PE header)");
  WORD maquina = static_cast<WORD>(pe[4] | pe[5] << 8);
  WORD rasgos = static_cast<WORD>(pe[22] | pe[23] << 8);
  if (maquina != nuestra) {
    char b[160];
    snprintf(b, sizeof b, _("wrong architecture (%s; this program is %s)"), nombre_maquina(maquina),
             nombre_maquina(nuestra));
    return b;
  }
  if (!(rasgos & IMAGE_FILE_DLL)) return _("not a DLL");
  return std::string();
}

// Each refused file is named once per process, not at every retry of the binding.
std::mutex cerrojo_avisos;
std::wstring avisados[16];
int n_avisados = 0;

// What to do about a refused io.dll, for the window of a windowed program.
const char* const CONSEJO_AJENO =
    N_("This io.dll is not the board library of this kit. Reinstall Ruzi (it puts the right "
       "io.dll back), or replace the file with the io.dll of your board's kit.");
const char* const CONSEJO_FALTA =
    N_("Until it is there, the buttons do nothing on the board. Reinstall Ruzi, or copy io.dll "
       "(the board library of this kit, or of your board's kit) into the program's folder.");

// True when `ruta` was named already; records it otherwise.
bool ya_avisado(const std::wstring& ruta) {
  std::lock_guard<std::mutex> g(cerrojo_avisos);
  for (int i = 0; i < n_avisados; ++i)
    if (avisados[i] == ruta) return true;
  if (n_avisados == 16) return true;
  avisados[n_avisados++] = ruta;
  return false;
}

void avisar(const std::wstring& ruta, const std::string& motivo) {
  if (ya_avisado(ruta)) return;
  aviso_problema(_(CONSEJO_AJENO), _("io: %s not loaded: %s"), estrecho(ruta).c_str(),
                 motivo.c_str());
}

// The texts of a library that loaded but lacks what the binding calls.
const char* const CONSEJO_NO_PUERTOS =
    N_("Until it is replaced the board is not there: the buttons do nothing on it and its "
       "inputs read as inactive. Reinstall Ruzi (it puts its own io.dll back), or put the "
       "io.dll of your board's kit there.");
const char* const CONSEJO_MEDIA =
    N_("What needs the missing entry point does nothing on the board. Reinstall Ruzi, or put "
       "the io.dll of your board's kit there.");

std::string error_windows(DWORD e) {
  char b[64];
  snprintf(b, sizeof b, _("the system refused it (error %lu)"), static_cast<unsigned long>(e));
  return b;
}

// Loads `ruta` by full path after a look at its headers; null when refused or failed.
// `hallado` turns true when a file by that name is there, loaded or not.
HMODULE cargar_ruta(const std::wstring& ruta, DWORD modo, WORD nuestra, bool* hallado) {
  DWORD atributos = GetFileAttributesW(ruta.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES) return nullptr;
  *hallado = true;
  std::string motivo = objecion(ruta, nuestra);
  if (!motivo.empty()) {
    avisar(ruta, motivo);
    return nullptr;
  }
  HMODULE h = LoadLibraryExW(ruta.c_str(), nullptr, modo);
  if (!h) avisar(ruta, error_windows(GetLastError()));
  return h;
}

}  // namespace

bool plataforma_directorio_modulo(char* destino, int32_t tam) {
  HMODULE propio = modulo_propio();
  if (!destino || tam <= 0 || !propio) return false;
  // For the narrow file functions: the ANSI code page.
  std::string c = estrecho_en(CP_ACP, carpeta_de(nombre_modulo(propio)));
  if (c.empty() || c.size() >= static_cast<size_t>(tam)) return false;
  memcpy(destino, c.c_str(), c.size() + 1);
  return true;
}

MODULO plataforma_cargar(const char* nombre) {
  char archivo[MAX_PATH];
  if (!plataforma_nombre_archivo(nombre, archivo, sizeof archivo)) return nullptr;
  std::wstring anchio;
  for (const char* p = archivo; *p; ++p)
    anchio += static_cast<wchar_t>(static_cast<unsigned char>(*p));

  HMODULE propio = modulo_propio();
  WORD nuestra = propio ? maquina_de(propio) : static_cast<WORD>(IMAGE_FILE_MACHINE_I386);
  bool segura = hay_busqueda_segura();
  // What io.dll itself needs is looked for beside it and in the safe default folders.
  DWORD modo = segura ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                      : LOAD_WITH_ALTERED_SEARCH_PATH;

  std::wstring propia = propio ? carpeta_de(nombre_modulo(propio)) : std::wstring();
  std::wstring programa = carpeta_de(nombre_modulo(nullptr));
  bool hallado = false;  // some file by that name was seen (and, not loaded, named)
  if (!propia.empty())
    if (HMODULE h = cargar_ruta(propia + L"\\" + anchio, modo, nuestra, &hallado)) return h;
  // The program's folder by full path too, so that a wrong file there is named.
  if (!programa.empty() && _wcsicmp(programa.c_str(), propia.c_str()) != 0)
    if (HMODULE h = cargar_ruta(programa + L"\\" + anchio, modo, nuestra, &hallado)) return h;

  HMODULE h = nullptr;
  if (segura) {
    // Also the folders the program added on purpose, and System32. The program's folder
    // comes first in that search: a file refused there fails it again, already named.
    h = LoadLibraryExW(anchio.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    DWORD e = h ? 0 : GetLastError();
    if (!h && e != ERROR_MOD_NOT_FOUND && !hallado) {
      hallado = true;
      avisar(anchio + L" (system folders)", error_windows(e));
    }
  } else {
    wchar_t sistema[MAX_PATH];
    UINT n = GetSystemDirectoryW(sistema, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
      h = cargar_ruta(std::wstring(sistema) + L"\\" + anchio, modo, nuestra, &hallado);
  }
  if (!h && !hallado && !ya_avisado(L"?" + anchio)) {
    std::string donde = estrecho(propia.empty() ? programa : propia);
    aviso_problema(_(CONSEJO_FALTA),
                   _("io: %s not found in %s nor in the system folders: no board"),
                   estrecho(anchio).c_str(), donde.c_str());
  }
  return h;
}

void plataforma_avisar_faltas(MODULO modulo, const char* faltan, bool rechazada) {
  std::wstring ruta = nombre_modulo(static_cast<HMODULE>(modulo));
  if (ruta.empty()) ruta = L"io.dll";
  if (ya_avisado(L"!" + ruta)) return;
  if (rechazada)
    aviso_problema(_(CONSEJO_NO_PUERTOS), _("io: %s is not a port library: it lacks %s"),
                   estrecho(ruta).c_str(), faltan);
  else
    aviso_problema(_(CONSEJO_MEDIA), _("io: %s lacks %s"), estrecho(ruta).c_str(), faltan);
}
