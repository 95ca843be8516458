// SPDX-License-Identifier: MIT
#include "carpeta_red.h"
#include "texto_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Finds the user's own folder for network files on POSIX, and reads, creates and replaces small
// secret files with checks on owner, type and mode. red_carpeta passes the folders it checks
// through carpeta_nuestra, which makes a missing one and then judges what is there. Replacing
// builds on creating: the new content goes to a temporary file through red_crear_secreto and is
// then renamed over the old one. No state is kept between calls, and `error` may be null
// throughout.
bool carpeta_nuestra(const std::string& ruta, std::string* error) {
  struct stat st;
  if (lstat(ruta.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      if (error) *error = ruta + ": " + std::strerror(errno);
      return false;
    }
    // EEXIST means someone made it since the lstat above; the second lstat then judges whatever is
    // there now.
    if (mkdir(ruta.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = ruta + ": " + std::strerror(errno);
      return false;
    }
    if (lstat(ruta.c_str(), &st) != 0) return false;
  }
  // lstat does not follow a link, so a link to a folder fails S_ISDIR. Mode 0755 passes, while
  // 0775 & 022 leaves 020 and is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022)) {
    if (error)
      *error = ruta + _(": not a folder of ours (another user's, a link, or writable by others)");
    return false;
  }
  return true;
}

}  // namespace

std::string red_carpeta(std::string* error) {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
    // Makes the last level only, so a missing parent fails here. An existing base is taken without
    // the ownership check; just the ruzi folder inside it gets that.
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = base + ": " + std::strerror(errno);
      return "";
    }
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      if (error) *error = _("neither XDG_CONFIG_HOME nor HOME is set");
      return "";
    }
    base = std::string(home) + "/.config";
    if (!carpeta_nuestra(base, error)) return "";
  }
  std::string ruta = base + "/ruzi";
  if (!carpeta_nuestra(ruta, error)) return "";
  return ruta;
}

bool red_leer_secreto(const std::string& ruta, std::string& contenido, size_t maximo,
                      std::string* error, bool* falta) {
  if (falta) *falta = false;
  // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a FIFO without a writer from
  // blocking the open.
  int fd = open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (falta) *falta = errno == ENOENT;
    if (error) *error = ruta + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // fstat looks at the opened descriptor, so the file checked is the file read even if the name
  // changes meanwhile. Mode 0640 & 077 leaves 040 and is refused; a size equal to maximo is
  // accepted.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) ||
      static_cast<size_t>(st.st_size) > maximo) {
    if (error) *error = ruta + _(": not a file of ours (our user's, mode 0600, small)");
    close(fd);
    return false;
  }
  contenido.assign(static_cast<size_t>(st.st_size), '\0');
  size_t hecho = 0;
  while (hecho < contenido.size()) {
    ssize_t n = read(fd, &contenido[hecho], contenido.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    hecho += static_cast<size_t>(n);
  }
  // A file that shrank after fstat ends the loop early, and the unread zero bytes are cut off.
  contenido.resize(hecho);
  close(fd);
  return true;
}

namespace {

bool escribir_todo(int fd, const std::string& s) {
  size_t hecho = 0;
  while (hecho < s.size()) {
    ssize_t n = write(fd, s.data() + hecho, s.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    hecho += static_cast<size_t>(n);
  }
  // EINVAL is accepted because some files do not support fsync.
  return fsync(fd) == 0 || errno == EINVAL;
}

}  // namespace

bool red_crear_secreto(const std::string& ruta, const std::string& contenido, std::string* error) {
  int fd = open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error)
      *error = ruta + ": " +
               (errno == EEXIST ? std::string(_("already there; not overwritten"))
                                : std::string(std::strerror(errno)));
    return false;
  }
  // The umask can take bits away from the mode given to open; fchmod sets exactly 0600.
  bool ok = fchmod(fd, 0600) == 0 && escribir_todo(fd, contenido);
  close(fd);
  if (!ok) {
    unlink(ruta.c_str());
    if (error) *error = ruta + ": " + std::strerror(errno);
  }
  return ok;
}

bool red_reemplazar_secreto(const std::string& ruta, const std::string& contenido,
                            std::string* error) {
  struct stat st;
  // A missing file passes, so this also serves for the first write.
  if (lstat(ruta.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
    if (error) *error = ruta + _(": not a file of ours; left as it is");
    return false;
  }
  // Beside the target, since rename cannot cross file systems.
  std::string temporal = ruta + ".nuevo." + std::to_string(getpid());
  // A leftover from a process with the same pid would make O_EXCL fail.
  unlink(temporal.c_str());
  if (!red_crear_secreto(temporal, contenido, error)) return false;
  if (rename(temporal.c_str(), ruta.c_str()) != 0) {
    if (error) *error = ruta + ": " + std::strerror(errno);
    unlink(temporal.c_str());
    return false;
  }
  return true;
}
