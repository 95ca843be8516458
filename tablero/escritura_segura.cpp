// SPDX-License-Identifier: MIT
#include "escritura_segura.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Writes a text to a temporary file beside the target, then renames it over the target, so a
// reader of that path sees the old content or the new, not a part. Errors are collected in err,
// and one exit removes the temporary and reports them.
bool fallo(const std::string& ruta, int err, std::string* error) {
  if (error) *error = ruta + ": " + strerror(err);
  return false;
}

}  // namespace

bool escribir_entero(const std::string& ruta, const std::string& texto, std::string* error) {
  if (ruta.empty()) return fallo("\"\"", ENOENT, error);
  struct stat st;
  if (stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fallo(ruta, EISDIR, error);
#ifdef _WIN32
  int pid = _getpid();
#else
  int pid = static_cast<int>(getpid());
#endif
  std::string temporal;
  int fd = -1;
  // The exclusive create passes over names already taken, such as one left by a process with the
  // same pid; 100 taken names end in EEXIST.
  for (int intento = 0; intento < 100 && fd < 0; ++intento) {
    temporal = ruta + ".tmp-" + std::to_string(pid) + "-" + std::to_string(intento);
#ifdef _WIN32
    fd = _open(temporal.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd = open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
#endif
    if (fd < 0 && errno != EEXIST) return fallo(ruta, errno, error);
  }
  if (fd < 0) return fallo(ruta, EEXIST, error);
  const char* p = texto.data();
  size_t resto = texto.size();
  int err = 0;
  while (resto > 0 && !err) {
#ifdef _WIN32
    int k = _write(fd, p, resto > 1u << 20 ? 1u << 20 : static_cast<unsigned>(resto));
#else
    ssize_t k = write(fd, p, resto);
#endif
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      err = k < 0 ? errno : ENOSPC;
      break;
    }
    p += k;
    resto -= static_cast<size_t>(k);
  }
#ifdef _WIN32
  if (!err && _commit(fd) != 0) err = errno;
  if (_close(fd) != 0 && !err) err = errno;
  // MoveFileExA does not report through errno, so a fixed code stands for its failure.
  if (!err && !MoveFileExA(temporal.c_str(), ruta.c_str(), MOVEFILE_REPLACE_EXISTING)) err = EACCES;
#else
  // The data must be on disk before the rename, or a crash could leave the name on an incomplete
  // file.
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temporal.c_str(), ruta.c_str()) != 0) err = errno;
#endif
  if (err) {
    remove(temporal.c_str());
    return fallo(ruta, err, error);
  }
  return true;
}
