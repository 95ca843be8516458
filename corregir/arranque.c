/* corregir-arranque: the first program inside a run's sandbox. It starts the student's
 * program as its child and, when the program ends, writes on descriptor FD one line that
 * says how, exactly: bubblewrap passes on only a shell-style status (exit 130 and a death
 * by signal 2 look alike), and a program that could not be started is not the sandbox's
 * failure.
 *
 *   corregir-arranque FD NOFILE NPROC PROGRAM [ARGS...]
 *
 * NOFILE is the program's limit of open files, set here (bubblewrap itself needs more).
 * NPROC is the limit of tasks in this sandbox, this process and bubblewrap's included. Set
 * here, inside the run's own user namespace, it counts this run's tasks only: set outside,
 * it would count every run of a user shared by runs at once, and one run's fork bomb
 * would leave the others no process to start.
 * The line: "noarranca ERRNO" (the program could not be executed), or
 * "sale STATUS MAXRSS_KIB RESTOS" / "senal SIGNAL MAXRSS_KIB RESTOS", RESTOS being the
 * processes it left running outside its process group. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static void nada(int s) { (void)s; }

/* Processes of this pid namespace but pid 1 (the sandbox's init) and this one that are not
 * in process group `grupo`. */
static int restos(pid_t grupo) {
  int n = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    char* fin = NULL;
    long p = strtol(e->d_name, &fin, 10);
    if (!fin || *fin || p <= 1 || p == getpid()) continue;
    pid_t g = getpgid((pid_t)p);
    if (g >= 0 && g != grupo) ++n;
  }
  closedir(d);
  return n;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "corregir-arranque: FD NOFILE NPROC PROGRAM [ARGS...]\n");
    return 126;
  }
  int fd = atoi(argv[1]);
  struct rlimit archivos, tareas;
  archivos.rlim_cur = archivos.rlim_max = (rlim_t)atol(argv[2]);
  tareas.rlim_cur = tareas.rlim_max = (rlim_t)atol(argv[3]);
  /* The program runs as the same user: it must not reach this process's descriptor
   * through /proc or ptrace. */
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  /* The runner's SIGTERM at the scenario's end is for the program; a handler (reset by
   * exec) keeps this process alive to tell how the program took it. */
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = nada;
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);
  sigaction(SIGHUP, &sa, NULL);
  /* A runner that stopped listening must not end this process before the program. */
  signal(SIGPIPE, SIG_IGN);
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) return 126;
  pid_t hijo = fork();
  if (hijo < 0) {
    dprintf(fd, "noarranca %d\n", errno);
    return 126;
  }
  if (hijo == 0) {
    signal(SIGPIPE, SIG_DFL);
    /* A limit that did not take is a program not started, never one run without it. */
    if (setrlimit(RLIMIT_NOFILE, &archivos) == 0 && setrlimit(RLIMIT_NPROC, &tareas) == 0) execvp(argv[4], argv + 4);
    int e = errno;
    ssize_t w = write(tubo[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }
  close(tubo[1]);
  int e = 0;
  ssize_t n;
  do n = read(tubo[0], &e, sizeof e); while (n < 0 && errno == EINTR);
  close(tubo[0]);
  int st = 0;
  struct rusage uso;
  memset(&uso, 0, sizeof uso);
  pid_t r;
  do r = wait4(hijo, &st, 0, &uso); while (r < 0 && errno == EINTR);
  if (n == (ssize_t)sizeof e) {
    dprintf(fd, "noarranca %d\n", e);
    return 127;
  }
  int quedan = restos(getpgid(0));
  if (WIFSIGNALED(st)) dprintf(fd, "senal %d %ld %d\n", WTERMSIG(st), uso.ru_maxrss, quedan);
  else dprintf(fd, "sale %d %ld %d\n", WEXITSTATUS(st), uso.ru_maxrss, quedan);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
