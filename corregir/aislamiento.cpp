// SPDX-License-Identifier: MIT
#include "aislamiento.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "entrega.h"
#include "filtro.h"
#include "traduccion.h"

namespace fs = std::filesystem;

namespace {

// The system's program folders, read-only: what C (cc, its headers and libraries) and
// Python need. On a merged /usr the top-level ones are links into it.
const char* const RAICES[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};
// What of /etc a compiler, the loader, Python and fontconfig read; nothing of users.
const char* const ETC[] = {"/etc/alternatives", "/etc/ld.so.cache", "/etc/ld.so.conf",
                           "/etc/ld.so.conf.d", "/etc/fonts",       "/etc/python3",
                           "/etc/localtime"};

bool dentro_de(const std::string& ruta, const std::string& carpeta) {
  return ruta == carpeta ||
         (ruta.size() > carpeta.size() && ruta.compare(0, carpeta.size(), carpeta) == 0 &&
          ruta[carpeta.size()] == '/');
}

// Our folders and the run's, in the order their descriptors are opened.
std::vector<Montaje> propios(const Lanzamiento& l) {
  std::vector<Montaje> v;
  auto anadir = [&](const std::string& ruta) {
    if (ruta.empty() || ruta[0] != '/' || dentro_de(ruta, "/usr")) return;
    for (const Montaje& m : v)
      if (dentro_de(ruta, m.origen)) return;
    if (access(ruta.c_str(), F_OK) == 0) v.push_back(Montaje{ruta, ruta});
  };
  std::string propia = carpeta_propia();
  anadir(propia);
  // An install under another prefix than /usr: its libraries, launcher and Python package.
  std::string prefijo = fs::path(propia).parent_path().string();
  if (fs::path(propia).filename() == "bin") {
    anadir(prefijo + "/lib");
    anadir(prefijo + "/libexec");
    // A build tree: its test programs sit beside bin, in pruebas (the tests' submissions
    // run them).
    if (access((prefijo + "/CMakeCache.txt").c_str(), F_OK) == 0) anadir(prefijo + "/pruebas");
  }
  // The build tree's Python package and header, when this checker runs from one.
  if (*CORREGIR_FUENTES) {
    anadir(std::string(CORREGIR_FUENTES) + "/python");
    anadir(std::string(CORREGIR_FUENTES) + "/primitivas/include");
  }
  for (const Montaje& m : l.montajes) v.push_back(m);
  return v;
}

// A program the teacher named by its absolute path, outside what is bound in already: opened
// here, as the teacher, and copied into the sandbox by bubblewrap from that descriptor (its
// folder may be one the run's own user cannot go through, such as root's home or a folder
// of mode 0700). -1 when there is none to copy; -2 with `error` when it cannot be read.
int programa_nombrado(const Lanzamiento& l, const std::vector<Montaje>& m, std::string* ruta,
                      std::string* permisos, std::string* error) {
  if (l.comando.empty() || l.comando[0].empty() || l.comando[0][0] != '/') return -1;
  std::error_code ec;
  std::string real = fs::canonical(l.comando[0], ec).string();
  if (ec) real = l.comando[0];
  if (dentro_de(real, "/usr")) return -1;
  for (const char* r : RAICES)
    if (dentro_de(real, r) || dentro_de(l.comando[0], r)) return -1;
  for (const Montaje& x : m)
    if (dentro_de(real, x.origen) || dentro_de(l.comando[0], x.origen)) return -1;
  int fd = open(l.comando[0].c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = l.comando[0] + ": " + std::strerror(fd < 0 ? errno : EACCES);
    if (fd >= 0) close(fd);
    return -2;
  }
  *ruta = l.comando[0];
  // Runnable inside when the teacher may run it; never writable, never set-id.
  *permisos = (st.st_mode & 0111) ? "0555" : "0444";
  return fd;
}

}  // namespace

std::string aislamiento_arranque() {
  std::string propia = carpeta_propia();
  for (const std::string& r :
       {propia + "/corregir-arranque", propia + "/../libexec/ruzi/corregir-arranque"})
    if (access(r.c_str(), X_OK) == 0) return fs::path(r).lexically_normal().string();
  return "";
}

namespace {

// Where the run's own tmpfs is mounted, in its private mount namespace: a folder every user
// may go through, of no use to bwrap itself (the sandbox gets a /dev/shm of its own).
constexpr const char* PUNTO_TMPFS = "/dev/shm";

// Opens every folder of `m` with O_PATH, in order; false with `error` when one is missing.
bool abrir(const std::vector<Montaje>& m, std::vector<int>* fds, std::string* error) {
  for (const Montaje& x : m) {
    int fd = open(x.origen.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
      *error = x.origen + ": " + std::strerror(errno);
      for (int f : *fds) close(f);
      fds->clear();
      return false;
    }
    fds->push_back(fd);
  }
  return true;
}

std::vector<std::string> orden(const Lanzamiento& l, const std::vector<Montaje>& m,
                               const std::vector<int>& fds, int fd_estado, int fd_carpeta,
                               int fd_programa, const std::string& programa,
                               const std::string& permisos, int fd_filtro) {
  // Every namespace new (the network kept only for an X display), a user inside that is
  // not root, no capability, and no further user namespace to rearrange mounts in.
  std::vector<std::string> a = {"bwrap",
                                "--unshare-all",
                                "--unshare-user",
                                "--disable-userns",
                                "--uid",
                                "1000",
                                "--gid",
                                "1000",
                                "--cap-drop",
                                "ALL",
                                "--die-with-parent",
                                "--hostname",
                                "corregir"};
  if (l.red) a.push_back("--share-net");
  // What no limit counts: sockets of its own (without the network), memfd and System V
  // memory, another architecture's calls.
  if (fd_filtro >= 0) a.insert(a.end(), {"--seccomp", std::to_string(fd_filtro)});
  a.insert(a.end(), {"--ro-bind", "/usr", "/usr"});
  for (const char* r : RAICES) {
    std::error_code ec;
    if (fs::is_symlink(r, ec))
      a.insert(a.end(), {"--symlink", fs::read_symlink(r, ec).string(), r});
    else if (fs::is_directory(r, ec))
      a.insert(a.end(), {"--ro-bind", r, r});
  }
  for (const char* e : ETC) a.insert(a.end(), {"--ro-bind-try", e, e});
  std::error_code ec;
  for (fs::directory_iterator it("/etc", ec), fin; !ec && it != fin; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n.rfind("python3.", 0) == 0)
      a.insert(a.end(), {"--ro-bind-try", it->path().string(), it->path().string()});
  }
  std::string tmp = std::to_string(l.limites.tmp);
  a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev", "--size", tmp, "--tmpfs", "/tmp", "--size",
                     tmp, "--tmpfs", "/dev/shm"});
  if (l.red) a.insert(a.end(), {"--ro-bind-try", "/tmp/.X11-unix", "/tmp/.X11-unix"});
  // Its folder is a tmpfs of its own, bounded by the kernel: the launcher copies the run's
  // folder in and out through fd_carpeta, so no folder of the teacher's is bound in (and no
  // mode of a folder above it matters to the run's user).
  // Where a tmpfs of our own can be mounted (in a mount namespace of the run's own, before
  // bwrap), its count of files is the kernel's too; else bwrap's, and the launcher counts.
  if (aislamiento_tmpfs_propio())
    a.insert(a.end(), {"--bind", PUNTO_TMPFS, CARPETA_DENTRO});
  else
    a.insert(a.end(), {"--size", std::to_string(l.limites.carpeta), "--tmpfs", CARPETA_DENTRO});
  for (size_t i = 0; i < m.size() && i < fds.size(); ++i)
    a.insert(a.end(), {"--ro-bind-fd", std::to_string(fds[i]), m[i].destino});
  if (fd_programa >= 0)
    a.insert(a.end(),
             {"--perms", permisos, "--ro-bind-data", std::to_string(fd_programa), programa});
  // The sandbox's own root (a tmpfs bwrap makes for the mount points) is no place to write.
  // The run's own processes, beside bubblewrap's init and the launcher in its namespace.
  char carpeta[64];
  // What comes out is bounded by its size in the tmpfs too: sparse files there (each under
  // the per-file limit) would be whole ones on the teacher's disk.
  int64_t guardar = l.carpeta_guardada >= 0 ? std::min(l.carpeta_guardada, l.limites.carpeta)
                                            : l.limites.carpeta;
  std::snprintf(carpeta, sizeof carpeta, "%d:%d:%o:%lld", fd_carpeta, l.limites.archivos,
                unsigned(l.mascara) & 0777u, static_cast<long long>(guardar));
  a.insert(a.end(), {"--remount-ro", "/", "--chdir", CARPETA_DENTRO, "--", aislamiento_arranque(),
                     std::to_string(fd_estado), std::to_string(l.limites.descriptores),
                     std::to_string(int64_t(l.limites.procesos) + 2),
                     std::to_string(l.limites.archivo + 1), carpeta});
  for (const std::string& c : l.comando) a.push_back(c);
  return a;
}

}  // namespace

bool aislamiento_preparar(const Lanzamiento& l, Orden* o, std::string* error) {
  std::vector<Montaje> m = propios(l);
  std::vector<int> fds;
  if (!abrir(m, &fds, error)) return false;
  std::string programa, permisos;
  int fd_programa = programa_nombrado(l, m, &programa, &permisos, error);
  if (fd_programa == -2) {
    for (int f : fds) close(f);
    return false;
  }
  if (fd_programa >= 0) fds.push_back(fd_programa);
  // Sockets are kept only for an X display (a run with the network).
  int fd_filtro = filtro_abrir(!l.red);
  if (fd_filtro == -2) {
    *error = std::string("seccomp: ") + std::strerror(errno);
    for (int f : fds) close(f);
    return false;
  }
  if (fd_filtro >= 0) fds.push_back(fd_filtro);
  int informe[2];
  // Opened here, as the teacher: the launcher in the sandbox reaches the folder through it.
  int fd_carpeta = open(l.carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_carpeta < 0 || pipe2(informe, O_CLOEXEC) != 0) {
    *error = l.carpeta + ": " + std::strerror(errno);
    for (int f : fds) close(f);
    if (fd_carpeta >= 0) close(fd_carpeta);
    return false;
  }
  o->palabras = orden(l, m, fds, informe[1], fd_carpeta, fd_programa, programa, permisos,
                      fd_filtro);
  o->heredados = fds;
  o->heredados.push_back(fd_carpeta);
  o->heredados.push_back(informe[1]);
  o->fd_informe = informe[0];
  if (aislamiento_tmpfs_propio()) {
    // One entry more than the limit: the launcher tells a folder that ran out of them.
    uid_t u = l.uid >= 0 ? uid_t(l.uid) : getuid();
    gid_t g = l.uid >= 0 ? gid_t(l.uid) : getgid();
    o->tmpfs = {PUNTO_TMPFS,
                "size=" + std::to_string(l.limites.carpeta) +
                    ",nr_inodes=" + std::to_string(int64_t(l.limites.archivos) + 2) +
                    ",mode=0700,uid=" + std::to_string(u) + ",gid=" + std::to_string(g),
                "0 0 1", "0 0 1"};
    o->tmpfs[2] = std::to_string(getuid()) + " " + std::to_string(getuid()) + " 1";
    o->tmpfs[3] = std::to_string(getgid()) + " " + std::to_string(getgid()) + " 1";
  }
  o->entorno = {std::string("HOME=") + CARPETA_DENTRO, "TMPDIR=/tmp"};
  o->carpeta = "/";
  o->nombre = "bwrap";
  o->procesos_propios = 4;  // bwrap's two, the launcher
  // bwrap needs more open files than the program may have, and writes a named program's
  // copy of any size: the launcher sets those limits.
  o->limites_dentro = true;
  return true;
}

bool aislamiento_tmpfs_propio() {
  static int puede = -1;
  if (puede < 0) {
    Orden o;
    o.tmpfs = {PUNTO_TMPFS, "size=4096,nr_inodes=2,mode=0700",
               std::to_string(getuid()) + " " + std::to_string(getuid()) + " 1",
               std::to_string(getgid()) + " " + std::to_string(getgid()) + " 1"};
    pid_t pid = fork();
    if (pid == 0) _exit(proceso_montar_tmpfs(o) ? 0 : 1);
    int st = 0;
    puede = pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }
  return puede == 1;
}

int64_t aislamiento_uid_corrida() {
  if (getuid() != 0) return -1;
  // Far above any account's id, one per live process: two runs at once never share one.
  return 1000000000LL + int64_t(getpid());
}

void aislamiento_ceder(const std::string& ruta, int64_t uid) {
  if (uid < 0 || getuid() != 0) return;
  std::error_code ec;
  auto ceder = [&](const fs::path& p) {
    if (lchown(p.c_str(), uid_t(uid), gid_t(uid)) != 0) {
    }
  };
  ceder(ruta);
  for (fs::recursive_directory_iterator it(ruta, fs::directory_options::none, ec), fin;
       !ec && it != fin; it.increment(ec))
    ceder(it->path());
}
