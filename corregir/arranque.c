/* SPDX-License-Identifier: MIT */
/* corregir-arranque: the first program inside a run's sandbox. It starts the student's
 * program as its child and, when the program ends, writes on descriptor FD one line that
 * says how, exactly: bubblewrap passes on only a shell-style status (exit 130 and a death
 * by signal 2 look alike), and a program that could not be started is not the sandbox's
 * failure.
 *
 *   corregir-arranque FD NOFILE NPROC FSIZE FOLDER PROGRAM [ARGS...]
 *
 * NOFILE is the program's limit of open files, set here (bubblewrap itself needs more).
 * FSIZE is its limit of bytes per file, set here too: bubblewrap writes the copy of a program
 * the teacher named, whatever its size, and this process copies the run's folder in.
 * NPROC is the limit of tasks in this sandbox, this process and bubblewrap's included. Set
 * here, inside the run's own user namespace, it counts this run's tasks only: set outside,
 * it would count every run of a user shared by runs at once, and one run's fork bomb
 * would leave the others no process to start.
 * FOLDER is "-", or "DIRFD:FILES:UMASK:KEEP": the run's folder is the size-bounded tmpfs bubblewrap
 * mounted on the working folder, and DIRFD (opened outside by the runner, where the run
 * keeps its folder) is copied into it before the program starts and gets its contents back
 * when it has ended: folders and regular files only, no set-id bit, modes under UMASK, at
 * most KEEP bytes of files (-1: all; a file past them is left out). The
 * tmpfs bounds the bytes; the kernel's own count of its inodes, looked at as the program
 * runs, bounds the files (more than FILES and the program is stopped). No walk of ours can
 * be blocked: the files are this user's, and a folder it made unreadable is opened again.
 * It writes "arranca" first, once the sandbox is made; then one line: "noarranca ERRNO" (the
 * program could not be executed), or "sale STATUS MAXRSS_KIB RESTOS BYTES FILES FULL PARTIAL" /
 * "senal SIGNAL ..." likewise, RESTOS being the processes it left running outside its process
 * group, BYTES and FILES what its folder held at its end, FULL 1 when the folder's bytes ran out
 * and 2 when its files went over, PARTIAL 1 when files were left out of the copy for KEEP. */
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
#include <sys/stat.h>
#include <sys/statvfs.h>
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

/* Copies the tree under folder `de` into folder `a` (both descriptors): folders and
 * regular files only, modes & 0777 & ~mascara. At most *quedan entries; -1 past them. */
static long bytes_quedan = -1; /* bytes a copy may still write (-1: no bound) */
static int parcial = 0;        /* a file was left out for want of them */

static int copiar(int de, int a, mode_t mascara, long* quedan) {
  int otro = dup(de);
  DIR* d = otro >= 0 ? fdopendir(otro) : NULL;
  if (!d) {
    if (otro >= 0) close(otro);
    return 0;
  }
  rewinddir(d); /* the duplicate shares the offset of a folder read before */
  int r = 0;
  struct dirent* e;
  while (r == 0 && (e = readdir(d)) != NULL) {
    const char* n = e->d_name;
    if (!strcmp(n, ".") || !strcmp(n, "..")) continue;
    if (--*quedan < 0) {
      r = -1;
      break;
    }
    struct stat st;
    if (fstatat(de, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      /* A folder made unreadable is opened again: its owner may. */
      if (fchmodat(de, n, (st.st_mode & 0777) | 0700, 0) != 0) { /* not ours: opened as it is */
      }
      int sub = openat(de, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      mkdirat(a, n, 0700);
      int hecho = openat(a, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (hecho >= 0) {
        r = copiar(sub, hecho, mascara, quedan);
        fchmod(hecho, ((st.st_mode & 0777) | 0700) & ~mascara);
        close(hecho);
      }
      close(sub);
    } else if (S_ISREG(st.st_mode)) {
      if (bytes_quedan >= 0 && st.st_size > bytes_quedan) {
        parcial = 1; /* what the class run's disk can keep of it */
        continue;
      }
      if (bytes_quedan >= 0) bytes_quedan -= st.st_size;
      if (fchmodat(de, n, (st.st_mode & 0777) | 0400, 0) != 0) { /* not ours: read as it is */
      }
      int f = openat(de, n, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (f < 0) continue;
      int g = openat(a, n, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (g >= 0) {
        char buf[65536];
        ssize_t k;
        while ((k = read(f, buf, sizeof buf)) > 0)
          if (write(g, buf, (size_t)k) != k) {
            r = -1; /* no room: the folder's bytes ran out */
            break;
          }
        /* No set-id bit ever comes out: only the permission bits, under the teacher's umask. */
        fchmod(g, (st.st_mode & 0777) & ~mascara);
        close(g);
      }
      close(f);
    }
  }
  closedir(d);
  return r;
}

/* Removes everything under folder `dir`. */
static void vaciar(int dir) {
  int otro = dup(dir);
  DIR* d = otro >= 0 ? fdopendir(otro) : NULL;
  if (!d) {
    if (otro >= 0) close(otro);
    return;
  }
  rewinddir(d);
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    const char* n = e->d_name;
    if (!strcmp(n, ".") || !strcmp(n, "..")) continue;
    if (unlinkat(dir, n, 0) == 0) continue;
    if (fchmodat(dir, n, 0700, 0) != 0) { /* not a folder of ours */
    }
    int sub = openat(dir, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
      vaciar(sub);
      close(sub);
    }
    unlinkat(dir, n, AT_REMOVEDIR);
  }
  closedir(d);
}

/* Processes of this sandbox's pid namespace but its init and this one, killed: only when
 * this is the launcher bubblewrap's init started (pid 2 of a namespace of its own). */
static void matar_restos(void) {
  if (getpid() != 2 || getppid() != 1) return;
  DIR* d = opendir("/proc");
  if (!d) return;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    char* fin = NULL;
    long p = strtol(e->d_name, &fin, 10);
    if (fin && !*fin && p > 2) kill((pid_t)p, SIGKILL);
  }
  closedir(d);
}

static void nada_hijo(int s) { (void)s; }

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "corregir-arranque: FD NOFILE NPROC FSIZE FOLDER PROGRAM [ARGS...]\n");
    return 126;
  }
  int fd = atoi(argv[1]);
  struct rlimit archivos, tareas, tamano;
  archivos.rlim_cur = archivos.rlim_max = (rlim_t)atol(argv[2]);
  tareas.rlim_cur = tareas.rlim_max = (rlim_t)atol(argv[3]);
  tamano.rlim_cur = tamano.rlim_max = (rlim_t)atoll(argv[4]);
  /* The program runs as the same user: it must not reach this process's descriptor
   * through /proc or ptrace. */
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  /* First: the sandbox is made (a failure before this is the checker's, not the program's). */
  dprintf(fd, "arranca\n");
  int carpeta = -1;
  long archivos_max = 0, guardar = -1;
  unsigned mascara = 022;
  if (strcmp(argv[5], "-") != 0) {
    if (sscanf(argv[5], "%d:%ld:%o:%ld", &carpeta, &archivos_max, &mascara, &guardar) != 4 ||
        carpeta < 0) {
      dprintf(fd, "noarranca %d\n", EINVAL);
      return 126;
    }
    fcntl(carpeta, F_SETFD, FD_CLOEXEC);
    long quedan = archivos_max + 1;
    int aqui = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (aqui < 0 || copiar(carpeta, aqui, 0, &quedan) != 0) {
      dprintf(fd, "noarranca %d\n", aqui < 0 ? errno : EFBIG);
      return 126;
    }
    close(aqui);
  }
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
    if (setrlimit(RLIMIT_NOFILE, &archivos) == 0 && setrlimit(RLIMIT_NPROC, &tareas) == 0 &&
        setrlimit(RLIMIT_FSIZE, &tamano) == 0)
      execvp(argv[6], argv + 6);
    int e = errno;
    ssize_t w = write(tubo[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }
  close(tubo[1]);
  int e = 0;
  ssize_t n;
  do n = read(tubo[0], &e, sizeof e);
  while (n < 0 && errno == EINTR);
  close(tubo[0]);
  int st = 0;
  struct rusage uso;
  memset(&uso, 0, sizeof uso);
  /* Woken by its end, or every 50 ms to look at its folder's count of files. */
  sigset_t hijo_fin;
  sigemptyset(&hijo_fin);
  sigaddset(&hijo_fin, SIGCHLD);
  sigprocmask(SIG_BLOCK, &hijo_fin, NULL);
  sa.sa_handler = nada_hijo;
  sigaction(SIGCHLD, &sa, NULL);
  int lleno = 0;
  pid_t r;
  for (;;) {
    do r = wait4(hijo, &st, WNOHANG, &uso);
    while (r < 0 && errno == EINTR);
    if (r != 0) break;
    struct statvfs sv;
    /* Only where the tmpfs itself has more entries than the limit (bubblewrap's own): one
     * the runner mounted holds one more than the limit, and the kernel refuses the next. */
    if (carpeta >= 0 && statvfs(".", &sv) == 0 && (long)sv.f_files - 1 > archivos_max + 1 &&
        (long)(sv.f_files - sv.f_ffree) - 1 > archivos_max) {
      lleno = 2;
      kill(-hijo, SIGKILL);
      kill(hijo, SIGKILL);
    }
    struct timespec t = {0, 50000000};
    sigtimedwait(&hijo_fin, NULL, &t);
  }
  if (n == (ssize_t)sizeof e) {
    dprintf(fd, "noarranca %d\n", e);
    return 127;
  }
  int quedan = restos(getpgid(0));
  long bytes = 0, entradas = 0;
  if (carpeta >= 0) {
    /* What it left running is stopped before its folder is copied out. */
    matar_restos();
    struct statvfs sv;
    if (statvfs(".", &sv) == 0) {
      bytes = (long)((sv.f_blocks - sv.f_bfree) * sv.f_frsize);
      entradas = (long)(sv.f_files - sv.f_ffree) - 1;
      if (!lleno && sv.f_bavail == 0) lleno = 1;
      if (entradas > archivos_max) lleno = 2;
      if (sv.f_ffree == 0 && (long)sv.f_files - 1 <= archivos_max + 1) lleno = 2;
    }
    vaciar(carpeta);
    long quedan_copia = archivos_max;
    bytes_quedan = guardar;
    int aqui = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (aqui >= 0) {
      if (copiar(aqui, carpeta, (mode_t)mascara, &quedan_copia) != 0) lleno = 2;
      close(aqui);
    }
  }
  if (WIFSIGNALED(st))
    dprintf(fd, "senal %d %ld %d %ld %ld %d %d\n", WTERMSIG(st), uso.ru_maxrss, quedan, bytes,
            entradas, lleno, parcial);
  else
    dprintf(fd, "sale %d %ld %d %ld %ld %d %d\n", WEXITSTATUS(st), uso.ru_maxrss, quedan, bytes,
            entradas, lleno, parcial);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
