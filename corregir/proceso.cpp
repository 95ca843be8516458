// SPDX-License-Identifier: MIT
#include "proceso.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tablero.h"
#include "traduccion.h"

namespace {

int64_t ahora_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void poner_fin(int st, FinProceso* fin) {
  fin->termino = true;
  fin->ns = tablero_ahora_ns();
  if (WIFEXITED(st)) {
    fin->salio = true;
    fin->estado = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    fin->senal = WTERMSIG(st);
  }
}

// Tasks (processes and threads) of this user now: RLIMIT_NPROC counts them all, so a run
// that shares the user gets its own number on top of them.
int64_t tareas_del_usuario() {
  int64_t n = 0;
  uid_t yo = getuid();
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char ruta[300], linea[256];
    std::snprintf(ruta, sizeof ruta, "/proc/%.32s/status", e->d_name);
    FILE* f = std::fopen(ruta, "re");
    if (!f) continue;
    bool mio = false;
    while (std::fgets(linea, sizeof linea, f)) {
      unsigned long u;
      long hilos;
      if (std::sscanf(linea, "Uid: %lu", &u) == 1)
        mio = uid_t(u) == yo;
      else if (std::sscanf(linea, "Threads: %ld", &hilos) == 1 && mio)
        n += hilos;
    }
    std::fclose(f);
  }
  closedir(d);
  return n;
}

void limitar(int recurso, int64_t valor, int64_t margen = 0) {
  struct rlimit r;
  r.rlim_cur = rlim_t(valor);
  r.rlim_max = rlim_t(valor + margen);
  setrlimit(recurso, &r);
}

// Marks every descriptor from `primero` up close-on-exec. Async-signal-safe: for a child
// between fork and exec.
void cerrar_al_ejecutar_desde(int primero) {
#ifdef SYS_close_range
  constexpr unsigned int AL_EJECUTAR = 4;  // CLOSE_RANGE_CLOEXEC, Linux 5.11
  if (syscall(SYS_close_range, unsigned(primero), ~0u, AL_EJECUTAR) == 0) return;
#endif
  struct rlimit r;
  int tope = getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_max != RLIM_INFINITY
                 ? int(std::min<rlim_t>(r.rlim_max, 1 << 20))
                 : 1 << 16;
  for (int f = primero; f < tope; ++f) fcntl(f, F_SETFD, FD_CLOEXEC);
}

bool escribir_en(const char* ruta, const std::string& texto) {
  int f = open(ruta, O_WRONLY | O_CLOEXEC);
  if (f < 0) return false;
  bool bien = write(f, texto.data(), texto.size()) == ssize_t(texto.size());
  close(f);
  return bien;
}

}  // namespace

bool proceso_montar_tmpfs(const Orden& o) {
  if (o.tmpfs.size() != 4) return false;
  if (getuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
             !escribir_en("/proc/self/setgroups", "deny") ||
             !escribir_en("/proc/self/uid_map", o.tmpfs[2]) ||
             !escribir_en("/proc/self/gid_map", o.tmpfs[3])) {
    return false;
  }
  // Nothing mounted here goes back to the host's namespace.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", o.tmpfs[0].c_str(), "tmpfs", MS_NOSUID | MS_NODEV, o.tmpfs[1].c_str()) == 0;
}

bool proceso_ejecutable(const Lanzamiento& l) {
  const std::string& p = l.comando[0];
  if (p.find('/') != std::string::npos) {
    std::string ruta = p[0] == '/' ? p : l.carpeta + "/" + p;
    return access(ruta.c_str(), X_OK) == 0;
  }
  const char* path = std::getenv("PATH");
  std::string todo = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= todo.size()) {
    size_t j = todo.find(':', i);
    if (j == std::string::npos) j = todo.size();
    std::string d = j > i ? todo.substr(i, j - i) : ".";
    if (access((d + "/" + p).c_str(), X_OK) == 0) return true;
    i = j + 1;
  }
  return false;
}

pid_t proceso_arrancar(const Lanzamiento& l, Orden* o, std::string* error, int* estado) {
  auto cerrar_propios = [&]() {
    for (int f : o->heredados) close(f);
    o->heredados.clear();
  };
  auto cerrar_informe = [&]() {
    if (o->fd_informe >= 0) close(o->fd_informe);
    o->fd_informe = -1;
  };
  if (o->palabras.empty()) {
    *error = _("no command to run");
    cerrar_propios();
    cerrar_informe();
    return -1;
  }
  // Counted before the fork: the run's processes come on top of the user's own.
  // A user shared by the runs at once (an ordinary user's checker) has one count for all
  // of them, so the bound set here is for all of them together; a sandboxed run's own
  // bound is set inside its user namespace by the launcher, where it counts that run only.
  // Runs that start after this count bring the checker's own tasks for each too (its
  // worker process, the wait thread, a sanitizer's thread in a checked build): without
  // room for those, the last bomb to fork found the shared bound short of its own.
  constexpr int64_t DEL_CORRECTOR = 8;
  int64_t procesos = int64_t(l.limites.procesos) + o->procesos_propios;
  if (l.uid < 0)
    procesos = tareas_del_usuario() + (procesos + DEL_CORRECTOR) * std::max(1, l.a_la_vez);
  std::vector<char*> argv;
  for (std::string& p : o->palabras) argv.push_back(&p[0]);
  argv.push_back(nullptr);
  // Its environment made here, before the fork: a child of a threaded process may only
  // make async-signal-safe calls, and setenv allocates (an allocator another thread holds
  // at the fork stays held in the child).
  std::vector<std::string> entorno;
  auto quitar = [&](const std::string& nombre) {
    for (size_t i = 0; i < entorno.size();)
      if (entorno[i].compare(0, nombre.size() + 1, nombre + "=") == 0)
        entorno.erase(entorno.begin() + int64_t(i));
      else
        ++i;
  };
  for (char** e = environ; e && *e; ++e) entorno.emplace_back(*e);
  for (const std::string& n : l.sin_entorno) quitar(n);
  for (const std::vector<std::string>* v :
       {&l.entorno, static_cast<const std::vector<std::string>*>(&o->entorno)})
    for (const std::string& e : *v) {
      quitar(e.substr(0, e.find('=')));
      entorno.push_back(e);
    }
  std::vector<char*> envp;
  for (std::string& e : entorno) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const std::string& carpeta = o->carpeta.empty() ? l.carpeta : o->carpeta;

  int salida = open(l.archivo_salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int errores = open(l.archivo_errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int nada = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int tubo[2];
  if (salida < 0 || errores < 0 || nada < 0 || pipe2(tubo, O_CLOEXEC) != 0) {
    *error = std::string(_("cannot prepare the program's files: ")) + std::strerror(errno);
    if (salida >= 0) close(salida);
    if (errores >= 0) close(errores);
    if (nada >= 0) close(nada);
    cerrar_propios();
    cerrar_informe();
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec (its environment was made above).
    setsid();
    dup2(nada, 0);
    dup2(salida, 1);
    dup2(errores, 2);
    // Nothing the caller left open reaches it (a shell's, an IDE's, a CI runner's files):
    // every descriptor but the standard streams closes at exec ...
    cerrar_al_ejecutar_desde(3);
    // ... but the ones the sandbox binds and reports on.
    for (int f : o->heredados) fcntl(f, F_SETFD, 0);
    // Its board: close-on-exec for everything else the runner starts, open for this child.
    if (l.fd_tablero >= 0) fcntl(l.fd_tablero, F_SETFD, 0);
    // The run's own tmpfs, before the user changes (root's mount namespace is root's to make).
    if (!o->tmpfs.empty() && !proceso_montar_tmpfs(*o)) {
      int e = errno;
      ssize_t w = write(tubo[1], &e, sizeof e);
      (void)w;
      _exit(127);
    }
    const Limites& m = l.limites;
    // One byte over the limit: a file of exactly `archivo` bytes is within it, and one that
    // reached archivo + 1 was cut at the cap (Python ignores SIGXFSZ, so the size tells).
    if (!o->limites_dentro) limitar(RLIMIT_FSIZE, m.archivo + 1);
    limitar(RLIMIT_CORE, 0);
    limitar(RLIMIT_CPU, m.cpu_s, 2);  // SIGXCPU first, SIGKILL 2 s later
    if (!o->limites_dentro) limitar(RLIMIT_NOFILE, m.descriptores);
    // A sanitizer reserves terabytes of shadow memory: no data limit in such a build.
    if (!*CORREGIR_SANITIZAR) {
      limitar(RLIMIT_DATA, m.memoria);
      // RLIMIT_DATA counts private mappings only: 1.5 GiB of MAP_SHARED passed a 256 MiB limit.
      limitar(RLIMIT_AS, m.memoria + MEMORIA_DEL_CODIGO);
    }
    limitar(RLIMIT_NPROC, procesos);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    if (l.uid >= 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(gid_t(l.uid), gid_t(l.uid), gid_t(l.uid)) != 0 ||
         setresuid(uid_t(l.uid), uid_t(l.uid), uid_t(l.uid)) != 0)) {
      int e = errno;
      ssize_t w = write(tubo[1], &e, sizeof e);
      (void)w;
      _exit(127);
    }
    sigset_t todas;
    sigemptyset(&todas);
    sigprocmask(SIG_SETMASK, &todas, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGXFSZ, l.cortar_sin_matar ? SIG_IGN : SIG_DFL);
    int e = 0;
    if (chdir(carpeta.c_str()) != 0)
      e = errno;
    else {
      execvpe(argv[0], argv.data(), envp.data());
      e = errno;
    }
    ssize_t w = write(tubo[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }
  int error_fork = errno;
  close(salida);
  close(errores);
  close(nada);
  close(tubo[1]);
  cerrar_propios();
  if (pid < 0) {
    *error = std::string(_("cannot start a process: ")) + std::strerror(error_fork);
    close(tubo[0]);
    cerrar_informe();
    return -1;
  }
  // The pipe closes on a successful exec: a number read back is the reason it failed.
  int e = 0;
  ssize_t n;
  do n = read(tubo[0], &e, sizeof e);
  while (n < 0 && errno == EINTR);
  close(tubo[0]);
  if (n == sizeof e) {
    waitpid(pid, nullptr, 0);
    *error = std::string(_("cannot run ")) + (o->nombre.empty() ? o->palabras[0] : o->nombre) +
             ": " + std::strerror(e);
    cerrar_informe();
    return -1;
  }
  if (estado)
    *estado = o->fd_informe;
  else
    cerrar_informe();
  o->fd_informe = -1;
  return pid;
}

bool proceso_esperar(pid_t pid, int32_t ms, FinProceso* fin) {
  int64_t limite = ahora_ms() + ms;
  for (;;) {
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      poner_fin(st, fin);
      return true;
    }
    if (r < 0 && errno != EINTR) return true;  // not ours any more
    if (ahora_ms() >= limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void proceso_parar_grupo(pid_t pid, int32_t gracia_ms, FinProceso* fin) {
  if (!fin->termino) {
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    if (!proceso_esperar(pid, gracia_ms, fin)) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      proceso_esperar(pid, 5000, fin);
    }
  }
  // What stayed in the group after its leader ended.
  kill(-pid, SIGKILL);
}

void proceso_hacerse_recolector() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

namespace {

// From /proc/NAME/stat, NAME being a pid: the pid, its state, its parent and its process
// group; false for another entry, or a process gone meanwhile.
bool leer_stat(const char* nombre, long* pid, char* estado, long* padre, long* grupo) {
  char* fin = nullptr;
  long p = std::strtol(nombre, &fin, 10);
  if (!fin || *fin || p <= 0) return false;
  char ruta[64], texto[512];
  std::snprintf(ruta, sizeof ruta, "/proc/%ld/stat", p);
  int fd = open(ruta, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, texto, sizeof texto - 1);
  close(fd);
  if (n <= 0) return false;
  texto[n] = 0;
  // The name in parentheses may hold anything: the fields come after its last ')'.
  const char* cierre = std::strrchr(texto, ')');
  if (!cierre || std::sscanf(cierre + 1, " %c %ld %ld", estado, padre, grupo) != 3) return false;
  *pid = p;
  return true;
}

// The children of this process, as each of its threads' /proc/self/task/TID/children lists
// them (a few lines, where /proc holds hundreds or thousands of processes); false where the
// kernel has no such file.
bool hijos_del_proceso(std::vector<std::string>* v) {
  DIR* d = opendir("/proc/self/task");
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char ruta[96];
    std::snprintf(ruta, sizeof ruta, "/proc/self/task/%.32s/children", e->d_name);
    FILE* f = std::fopen(ruta, "re");
    if (!f) continue;  // a thread that ended meanwhile
    char pid[24];
    while (std::fscanf(f, "%23s", pid) == 1) v->push_back(pid);
    std::fclose(f);
  }
  closedir(d);
  char propio[64];
  std::snprintf(propio, sizeof propio, "/proc/self/task/%d/children", int(getpid()));
  return access(propio, R_OK) == 0;
}

}  // namespace

int32_t proceso_barrer_descendientes(pid_t grupo) {
  // Orphans of our programs are re-parented to us (the reaper): kill every child that
  // /proc shows, reap, and repeat until none is left (each kill can orphan more).
  // No child at all, alive or ended: nothing to look for in /proc, which on a busy machine
  // holds thousands of entries (looked at, not reaped).
  // Children that ended already (bubblewrap's init, orphaned to us when bwrap ends before
  // it) are reaped first: a run that left nothing running costs no look at /proc.
  int st0;
  while (waitpid(-1, &st0, WNOHANG) > 0) {
  }
  siginfo_t si;
  if (waitid(P_ALL, 0, &si, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD) return 0;
  int32_t escapados = 0;
  pid_t yo = getpid();
  for (int vuelta = 0; vuelta < 50; ++vuelta) {
    int32_t vistos = 0;
    std::vector<pid_t> matados;
    std::vector<std::string> candidatos;
    if (!hijos_del_proceso(&candidatos)) {
      DIR* d = opendir("/proc");
      if (!d) break;
      while (dirent* e = readdir(d)) candidatos.push_back(e->d_name);
      closedir(d);
    }
    for (const std::string& c : candidatos) {
      long p = 0, padre = 0, suyo = 0;
      char estado = 0;
      if (!leer_stat(c.c_str(), &p, &estado, &padre, &suyo)) continue;
      if (padre != yo) continue;
      if (estado == 'Z') continue;  // ended already; reaped below
      ++vistos;
      kill(pid_t(p), SIGKILL);
      matados.push_back(pid_t(p));
      // A member of the group was killed with it and is only on its way out.
      if (grupo <= 0 || suyo != grupo) ++escapados;
    }
    int st;
    while (waitpid(-1, &st, WNOHANG) > 0) {
    }
    if (vistos == 0) break;
    // Each killed one is waited for a little (10 ms at most, all of them): one usually ends
    // within a fraction of that, and may have orphaned more to look for.
    for (int32_t k = 0; k < 50 && !matados.empty(); ++k) {
      matados.erase(std::remove_if(matados.begin(), matados.end(),
                                   [&](pid_t m) {
                                     pid_t r = waitpid(m, &st, WNOHANG);
                                     return r == m || (r < 0 && errno == ECHILD);
                                   }),
                    matados.end());
      if (!matados.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    while (waitpid(-1, &st, WNOHANG) > 0) {
    }
  }
  return escapados;
}

pid_t proceso_hijo(pid_t padre) {
  pid_t hallado = -1;
  DIR* d = opendir("/proc");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    long p = 0, suyo = 0, grupo = 0;
    char estado = 0;
    if (leer_stat(e->d_name, &p, &estado, &suyo, &grupo) && suyo == padre) {
      hallado = pid_t(p);
      break;
    }
  }
  closedir(d);
  return hallado;
}

int32_t proceso_senal_grupo(pid_t grupo, const std::vector<pid_t>& salvo, int senal) {
  int32_t n = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    char* fin = nullptr;
    long p = std::strtol(e->d_name, &fin, 10);
    if (!fin || *fin || p <= 0 || std::find(salvo.begin(), salvo.end(), pid_t(p)) != salvo.end())
      continue;
    if (getpgid(pid_t(p)) == grupo && kill(pid_t(p), senal) == 0) ++n;
  }
  closedir(d);
  return n;
}

void proceso_leer_estado(int fd, FinProceso* fin) {
  if (fd < 0) return;
  // Everything that held its writing end is gone by now: what is there is all there is.
  // bwrap's JSON lines and the launcher's one line, each written whole.
  char texto[2048];
  size_t n = 0;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  while (n < sizeof texto - 1) {
    ssize_t k = read(fd, texto + n, sizeof texto - 1 - n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    n += size_t(k);
  }
  close(fd);
  texto[n] = 0;
  // The launcher's first word: without it the sandbox failed before it ran (bwrap says
  // its child started before it sets the sandbox up, so its word would not tell).
  fin->arranco = false;
  const char* linea = "";
  for (const char* p = texto; *p;
       p = std::strchr(p, '\n') ? std::strchr(p, '\n') + 1 : p + std::strlen(p)) {
    if (!std::strncmp(p, "arranca\n", 8))
      fin->arranco = true;
    else if (*p != '{' && !*linea)
      linea = p;
  }
  char palabra[16] = "";
  long a = 0, b = 0, c = 0, bytes = 0, archivos = 0, llena = 0, parcial = 0;
  int leidos = std::sscanf(linea, "%15s %ld %ld %ld %ld %ld %ld %ld", palabra, &a, &b, &c, &bytes,
                           &archivos, &llena, &parcial);
  if (leidos >= 2 && !std::strcmp(palabra, "noarranca")) {
    fin->sabido = true;
    fin->no_arranco = int32_t(a);
    fin->salio = true;
    fin->estado = 127;
    fin->senal = 0;
  } else if (leidos == 8 && (!std::strcmp(palabra, "sale") || !std::strcmp(palabra, "senal"))) {
    fin->sabido = true;
    fin->salio = palabra[1] == 'a';
    fin->estado = fin->salio ? int32_t(a) : 0;
    fin->senal = fin->salio ? 0 : int32_t(a);
    fin->memoria_kib = b;
    fin->restos = int32_t(c);
    fin->carpeta_bytes = bytes;
    fin->carpeta_archivos = archivos;
    fin->carpeta_llena = int32_t(llena);
    fin->carpeta_parcial = parcial != 0;
  } else {
    fin->sabido = false;
  }
}

std::string proceso_describir_fin(const FinProceso& fin) {
  if (!fin.termino) return _("still running");
  if (!fin.sabido && !fin.arranco) return _("the sandbox could not start it");
  if (!fin.sabido)
    return _("ended without a word from its launcher in the sandbox (the program killed it)");
  if (fin.no_arranco) return std::string(_("did not start: ")) + std::strerror(fin.no_arranco);
  if (fin.salio) return std::string(_("exited with status ")) + std::to_string(fin.estado);
  const char* n = strsignal(fin.senal);
  return std::string(_("ended by signal ")) + std::to_string(fin.senal) + " (" + (n ? n : "?") +
         ")";
}
