#include "proceso.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tablero.h"
#include "traduccion.h"

namespace {

int64_t ahora_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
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

std::vector<std::string> argv_bwrap(const Lanzamiento& l) {
  // Everything read-only, then the program's folder (and the board's) writable over it.
  // The pid namespace is kept: the board takes its lock over from a holder that died by
  // its real pid, and the trace names real processes; the runner's reaper stops children.
  std::vector<std::string> a = {"bwrap", "--die-with-parent", "--unshare-ipc",
                                "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"};
  if (!l.red) a.push_back("--unshare-net");
  for (const std::string& e : l.escribibles) {
    a.push_back("--bind");
    a.push_back(e);
    a.push_back(e);
  }
  a.push_back("--bind");
  a.push_back(l.carpeta);
  a.push_back(l.carpeta);
  a.push_back("--chdir");
  a.push_back(l.carpeta);
  a.push_back("--");
  for (const std::string& c : l.comando) a.push_back(c);
  return a;
}

}  // namespace

// Whether the command's program can be started, looked for as execvp would from the run's
// folder: inside the sandbox a failed exec is only bwrap's status 1, so it is checked first.
bool ejecutable(const Lanzamiento& l) {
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

pid_t proceso_lanzar(const Lanzamiento& l, std::string* error) {
  if (l.comando.empty()) {
    *error = _("no command to run");
    return -1;
  }
  if (!ejecutable(l)) {
    *error = std::string(_("cannot run ")) + l.comando[0] + ": " + _("no such executable file");
    return -1;
  }
  std::vector<std::string> palabras = l.aislar ? argv_bwrap(l) : l.comando;
  std::vector<char*> argv;
  for (std::string& p : palabras) argv.push_back(&p[0]);
  argv.push_back(nullptr);

  int salida = open(l.archivo_salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int errores = open(l.archivo_errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int nada = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int tubo[2];
  if (salida < 0 || errores < 0 || nada < 0 || pipe2(tubo, O_CLOEXEC) != 0) {
    *error = std::string(_("cannot prepare the program's files: ")) + std::strerror(errno);
    if (salida >= 0) close(salida);
    if (errores >= 0) close(errores);
    if (nada >= 0) close(nada);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec, apart from setenv (one thread here).
    setsid();
    dup2(nada, 0);
    dup2(salida, 1);
    dup2(errores, 2);
    struct rlimit r;
    r.rlim_cur = r.rlim_max = rlim_t(l.limite_bytes);
    setrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = r.rlim_max = 0;
    setrlimit(RLIMIT_CORE, &r);
    sigset_t todas;
    sigemptyset(&todas);
    sigprocmask(SIG_SETMASK, &todas, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    for (const std::string& n : l.sin_entorno) unsetenv(n.c_str());
    for (const std::string& e : l.entorno) {
      size_t igual = e.find('=');
      setenv(e.substr(0, igual).c_str(), e.substr(igual + 1).c_str(), 1);
    }
    int e = 0;
    if (chdir(l.carpeta.c_str()) != 0) e = errno;
    else {
      execvp(argv[0], argv.data());
      e = errno;
    }
    ssize_t w = write(tubo[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }
  close(salida);
  close(errores);
  close(nada);
  close(tubo[1]);
  if (pid < 0) {
    *error = std::string(_("cannot start a process: ")) + std::strerror(errno);
    close(tubo[0]);
    return -1;
  }
  // The pipe closes on a successful exec: a number read back is the reason it failed.
  int e = 0;
  ssize_t n;
  do n = read(tubo[0], &e, sizeof e); while (n < 0 && errno == EINTR);
  close(tubo[0]);
  if (n == sizeof e) {
    waitpid(pid, nullptr, 0);
    *error = std::string(_("cannot run ")) + l.comando[0] + ": " + std::strerror(e);
    return -1;
  }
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

int32_t proceso_barrer_descendientes(pid_t grupo) {
  // Orphans of our programs are re-parented to us (the reaper): kill every child that
  // /proc shows, reap, and repeat until none is left (each kill can orphan more).
  int32_t escapados = 0;
  pid_t yo = getpid();
  for (int vuelta = 0; vuelta < 50; ++vuelta) {
    int32_t vistos = 0;
    DIR* d = opendir("/proc");
    if (!d) break;
    while (dirent* e = readdir(d)) {
      char* fin = nullptr;
      long p = std::strtol(e->d_name, &fin, 10);
      if (!fin || *fin || p <= 0) continue;
      char ruta[64], texto[512];
      std::snprintf(ruta, sizeof ruta, "/proc/%ld/stat", p);
      int fd = open(ruta, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      ssize_t n = read(fd, texto, sizeof texto - 1);
      close(fd);
      if (n <= 0) continue;
      texto[n] = 0;
      const char* cierre = std::strrchr(texto, ')');
      long padre = 0, suyo = 0;
      char estado = 0;
      if (!cierre || std::sscanf(cierre + 1, " %c %ld %ld", &estado, &padre, &suyo) != 3) continue;
      if (padre != yo) continue;
      if (estado == 'Z') continue;  // ended already; reaped below
      ++vistos;
      kill(pid_t(p), SIGKILL);
      // A member of the group was killed with it and is only on its way out.
      if (grupo <= 0 || suyo != grupo) ++escapados;
    }
    closedir(d);
    int st;
    while (waitpid(-1, &st, WNOHANG) > 0) {
    }
    if (vistos == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (waitpid(-1, &st, WNOHANG) > 0) {
    }
  }
  return escapados;
}

int32_t proceso_senal_grupo(pid_t grupo, pid_t salvo, int senal) {
  int32_t n = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    char* fin = nullptr;
    long p = std::strtol(e->d_name, &fin, 10);
    if (!fin || *fin || p <= 0 || p == salvo) continue;
    if (getpgid(pid_t(p)) == grupo && kill(pid_t(p), senal) == 0) ++n;
  }
  closedir(d);
  return n;
}

bool proceso_bwrap_funciona(std::string* motivo) {
  static int resultado = -1;
  static std::string razon;
  if (resultado < 0) {
    Lanzamiento l;
    l.comando = {"true"};
    l.carpeta = "/";
    l.aislar = true;
    l.archivo_salida = "/dev/null";
    l.archivo_errores = "/dev/null";
    std::string error;
    pid_t pid = proceso_lanzar(l, &error);
    FinProceso fin;
    if (pid < 0) {
      resultado = 0;
      razon = error;
    } else if (!proceso_esperar(pid, 5000, &fin)) {
      proceso_parar_grupo(pid, 100, &fin);
      resultado = 0;
      razon = _("bwrap did not start within 5 s");
    } else {
      resultado = fin.salio && fin.estado == 0;
      if (!resultado) razon = _("bwrap cannot create a sandbox here (no user namespaces?)");
    }
  }
  if (motivo) *motivo = razon;
  return resultado == 1;
}

std::string proceso_describir_fin(const FinProceso& fin) {
  if (!fin.termino) return _("still running");
  if (fin.salio) return std::string(_("exited with status ")) + std::to_string(fin.estado);
  const char* n = strsignal(fin.senal);
  return std::string(_("ended by signal ")) + std::to_string(fin.senal) + " (" + (n ? n : "?") + ")";
}
