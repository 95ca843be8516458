// SPDX-License-Identifier: MIT
// The client's folder and its secret files on Windows (carpeta_red.h): %APPDATA%\ruzi, the
// roaming profile's, so a student's pinned servers follow them from one lab PC to the next.
#include <windows.h>

#include <cstdio>

#include "carpeta_red.h"
#include "texto_io.h"

namespace {

// Does on Windows what the POSIX functions of the same names do, with Win32 calls and file
// attributes in place of owner and mode checks. red_carpeta builds the folder's path from APPDATA
// and has carpeta_nuestra make and check it. Reading checks the open handle before taking any
// bytes; replacing writes a temporary file through red_crear_secreto and moves it over the target.
// System failures are turned into "path: reason" by error_windows, which drops the system
// message's final line break and full stop so that the text fits on one line.
std::string error_windows(const std::string& ruta, DWORD e) {
  char texto[256] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e,
                           0, texto, sizeof texto, nullptr);
  while (n > 0 && (texto[n - 1] == '\r' || texto[n - 1] == '\n' || texto[n - 1] == '.'))
    texto[--n] = '\0';
  if (n == 0)
    std::snprintf(texto, sizeof texto, _("Windows error %lu"), static_cast<unsigned long>(e));
  return ruta + ": " + texto;
}

// A folder, not a link or junction (whoever made one could point it anywhere).
bool carpeta_nuestra(const std::string& ruta, std::string* error) {
  // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the attributes below
  // must still decide.
  if (!CreateDirectoryA(ruta.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    if (error) *error = error_windows(ruta, GetLastError());
    return false;
  }
  DWORD a = GetFileAttributesA(ruta.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) ||
      (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (error)
      *error = ruta + _(": not a folder of ours (another user's, a link, or writable by others)");
    return false;
  }
  return true;
}

bool escribir_todo(HANDLE h, const std::string& s) {
  size_t hecho = 0;
  // WriteFile may take fewer bytes than asked, so each turn goes on from what was written.
  while (hecho < s.size()) {
    DWORD n = 0;
    if (!WriteFile(h, s.data() + hecho, static_cast<DWORD>(s.size() - hecho), &n, nullptr) ||
        n == 0)
      return false;
    hecho += n;
  }
  // Flushed before success is reported, so a replacement's content has been sent to disk before it
  // takes the old file's name.
  return FlushFileBuffers(h) != 0;
}

}  // namespace

std::string red_carpeta(std::string* error) {
  // %APPDATA% as the user's environment says it (Windows sets it in every session; the
  // shell's own lookup would load shell32 into every program that loads io.dll).
  char base[MAX_PATH + 1] = "";
  DWORD n = GetEnvironmentVariableA("APPDATA", base, sizeof base);
  // When the buffer is too small, the call returns the size needed, terminator included. With 261
  // bytes, a 260-character value returns 260 and fits; one of 261 characters returns 262 and is
  // refused instead of being used unfilled.
  if (n == 0 || n >= sizeof base) {
    if (error) *error = _("the user's application data folder (APPDATA) is not known");
    return "";
  }
  std::string ruta = std::string(base) + "\\ruzi";
  if (!carpeta_nuestra(ruta, error)) return "";
  return ruta;
}

bool red_leer_secreto(const std::string& ruta, std::string& contenido, size_t maximo,
                      std::string* error, bool* falta) {
  if (falta) *falta = false;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself, and then refused.
  HANDLE h = CreateFileA(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A missing folder counts as a missing file too, so a caller can tell "nothing saved yet" from
    // a refusal.
    if (falta) *falta = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    if (error) *error = error_windows(ruta, e);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // Asked of the open handle, not the path, so the checks hold for the very file that is read. A
  // nonzero high half means 4 GiB or more, and ruling it out first lets the low half alone stand
  // for the size.
  if (!GetFileInformationByHandle(h, &info) || GetFileType(h) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      info.nFileSizeHigh != 0 || info.nFileSizeLow > maximo) {
    if (error) *error = ruta + _(": not a file of ours (our user's, mode 0600, small)");
    CloseHandle(h);
    return false;
  }
  contenido.assign(info.nFileSizeLow, '\0');
  size_t hecho = 0;
  while (hecho < contenido.size()) {
    DWORD k = 0;
    // Success with k at 0 is the end of the file: it ended before the size seen above, and the
    // resize below drops the part not filled.
    if (!ReadFile(h, &contenido[hecho], static_cast<DWORD>(contenido.size() - hecho), &k,
                  nullptr) ||
        k == 0)
      break;
    hecho += k;
  }
  contenido.resize(hecho);
  CloseHandle(h);
  return true;
}

bool red_crear_secreto(const std::string& ruta, const std::string& contenido, std::string* error) {
  // CREATE_NEW fails if the name exists, so nothing is overwritten; share mode 0 keeps others from
  // opening the file until it is closed.
  HANDLE h = CreateFileA(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (error)
      *error = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS
                   ? ruta + ": " + _("already there; not overwritten")
                   : error_windows(ruta, e);
    return false;
  }
  bool ok = escribir_todo(h, contenido);
  // Taken before CloseHandle and DeleteFileA, which may change the thread's last error.
  DWORD e = GetLastError();
  CloseHandle(h);
  if (!ok) {
    // A half-written secret is not left behind, where it would also block the next CREATE_NEW.
    DeleteFileA(ruta.c_str());
    if (error) *error = error_windows(ruta, e);
  }
  return ok;
}

bool red_reemplazar_secreto(const std::string& ruta, const std::string& contenido,
                            std::string* error) {
  DWORD a = GetFileAttributesA(ruta.c_str());
  // Invalid attributes, as for a missing file, go on to the write; a folder or a link stops here.
  if (a != INVALID_FILE_ATTRIBUTES &&
      (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    if (error) *error = ruta + _(": not a file of ours; left as it is");
    return false;
  }
  // The process id keeps two programs from sharing a temporary file: for process 42 the suffix is
  // ".nuevo.42".
  std::string temporal = ruta + ".nuevo." + std::to_string(GetCurrentProcessId());
  // Clears what an earlier process with the same id may have left, since CREATE_NEW would refuse
  // it; failing because nothing is there is the usual case.
  DeleteFileA(temporal.c_str());
  if (!red_crear_secreto(temporal, contenido, error)) return false;
  // The old file keeps its name until this call, so a failure before it leaves the old secret
  // untouched. WRITE_THROUGH holds the return until the move has reached the disk.
  if (!MoveFileExA(temporal.c_str(), ruta.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    if (error) *error = error_windows(ruta, GetLastError());
    DeleteFileA(temporal.c_str());
    return false;
  }
  return true;
}
