// SPDX-License-Identifier: MIT
// Linux side of memoria_compartida.h: an mmap'ed file, made whole under a temporary name
// and linked into place, a robust process-shared mutex inside it, and a SIGBUS guard
// for a file cut short under the mapping.
#include "memoria_compartida.h"
#include "texto_io.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#define TLS_LOCAL __attribute__((tls_model("initial-exec")))

namespace {

void poner_error(char* error, size_t tam, const char* que, int err) {
  if (error && tam) snprintf(error, tam, "%s: %s", que, strerror(err));
}

void poner_razon(char* error, size_t tam, const char* que) {
  if (error && tam) snprintf(error, tam, "%s", que);
}

void dormir_ms(int32_t ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// ---- A file cut short under a mapping ----
// Touching a page past the end of a mapped file raises SIGBUS. The handler puts private
// zero pages where the board was, so the access runs again harmlessly, and marks the
// mapping lost; the board layer then stops using it. A SIGBUS anywhere else goes on to
// whatever handled it before.

struct Vigilada {
  std::atomic<uintptr_t> base{0};
  std::atomic<size_t> tam{0};
  std::atomic<bool> perdida{false};
  char nombre[512];  // the file, for messages; written before base is published
};
const int MAX_VIGILADAS = 16;
Vigilada vigiladas[MAX_VIGILADAS];
struct sigaction sigbus_anterior;

// The lock this thread holds, as it was when taken: glibc keeps a holder's robust mutexes
// on a list through the mutex itself, so a mutex that turned to zeros under its holder
// would send glibc's unlock through null links. The copy goes back in place of the
// zeros, and the unlock finds its links.
__thread uintptr_t sombra_base TLS_LOCAL = 0;  // the mapping whose lock is held; 0 none
__thread unsigned char sombra[sizeof(pthread_mutex_t)] TLS_LOCAL;

__thread uint32_t hilo_propio TLS_LOCAL = 0;

// A holder whose file was cut short under it hands the lock over as a holder that died
// would (the kernel's own mark), when the lock's page is still in the file: the next
// taker mends what it left half done, instead of waiting for a holder that is gone.
// The futex call tells, without faulting, whether the page is there.
void ceder_cerrojo(uintptr_t b) {
  uint32_t* palabra =
      reinterpret_cast<uint32_t*>(b + MEMORIA_DESPLAZAMIENTO_CERROJO);  // the mutex's lock word
  if (syscall(SYS_futex, palabra, FUTEX_WAKE, 0, nullptr, nullptr, 0) < 0) return;
  uint32_t w = __atomic_load_n(palabra, __ATOMIC_RELAXED);
  if (!hilo_propio || (w & FUTEX_TID_MASK) != hilo_propio) return;
  CerrojoCompartido* c = reinterpret_cast<CerrojoCompartido*>(b + MEMORIA_DESPLAZAMIENTO_CERROJO);
  c->dueno_pid.store(0, std::memory_order_relaxed);
  c->dueno_hilo.store(0, std::memory_order_relaxed);
  __atomic_store_n(palabra, FUTEX_OWNER_DIED | (w & FUTEX_WAITERS), __ATOMIC_RELEASE);
  syscall(SYS_futex, palabra, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void al_sigbus(int senal, siginfo_t* info, void* contexto) {
  uintptr_t d = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Vigilada& v : vigiladas) {
    uintptr_t b = v.base.load(std::memory_order_acquire);
    size_t t = v.tam.load(std::memory_order_relaxed);
    if (b && d >= b && d - b < t) {
      bool sostenido = sombra_base == b;
      if (sostenido) {
        sombra_base = 0;  // a fault in here (the lock's page gone too) only swaps the mapping
        ceder_cerrojo(b);
      }
      void* r = mmap(reinterpret_cast<void*>(b), t, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (r != MAP_FAILED) {
        if (sostenido) {
          memcpy(reinterpret_cast<char*>(b) + MEMORIA_DESPLAZAMIENTO_CERROJO, sombra,
                 sizeof sombra);
          sombra_base = b;
        }
        v.perdida.store(true, std::memory_order_release);
        return;
      }
    }
  }
  if (sigbus_anterior.sa_flags & SA_SIGINFO) {
    if (sigbus_anterior.sa_sigaction) sigbus_anterior.sa_sigaction(senal, info, contexto);
    return;
  }
  if (sigbus_anterior.sa_handler == SIG_DFL || sigbus_anterior.sa_handler == SIG_IGN) {
    signal(SIGBUS, SIG_DFL);  // the fault comes again and ends the process as it would have
    return;
  }
  sigbus_anterior.sa_handler(senal);
}

void instalar_sigbus() {
  static pthread_once_t una_vez = PTHREAD_ONCE_INIT;
  pthread_once(&una_vez, [] {
    struct sigaction a = {};
    a.sa_sigaction = al_sigbus;
    a.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&a.sa_mask);
    sigaction(SIGBUS, &a, &sigbus_anterior);
  });
}

// Attaching is serialised within the process (tablero.cpp), so a free entry is ours.
void vigilar(void* base, size_t tam, const char* ruta) {
  instalar_sigbus();
  for (Vigilada& v : vigiladas) {
    if (v.base.load(std::memory_order_acquire)) continue;
    v.tam.store(tam, std::memory_order_relaxed);
    v.perdida.store(false, std::memory_order_relaxed);
    snprintf(v.nombre, sizeof v.nombre, "%s", ruta);
    v.base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
    return;
  }
}

Vigilada* vigilada(const void* base) {
  for (Vigilada& v : vigiladas)
    if (base && v.base.load(std::memory_order_acquire) == reinterpret_cast<uintptr_t>(base))
      return &v;
  return nullptr;
}

// The board's lock: robust (the kernel tells the next taker when its holder died),
// process-shared, and error-checking (a thread that seems to hold it already gets an
// error at once instead of waiting on itself).
void iniciar_mutex(pthread_mutex_t* mx) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_init(mx, &a);
  pthread_mutexattr_destroy(&a);
}

// ---- Making and attaching the file ----

enum { HECHO, YA_EXISTE, NO_SE_PUDO, SIN_SITIO };

// A whole new board under a temporary name beside `ruta`, then put in place: linked
// when nothing is there yet (`reemplazar` false), or renamed over the old board.
int hacer_tablero(const char* ruta, size_t tam, PrepararMemoria preparar, bool reemplazar,
                  char* error, size_t tam_error) {
  char tmp[PATH_MAX];
  int n = snprintf(tmp, sizeof tmp, "%s.nuevo-XXXXXX", ruta);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof tmp) {
    poner_error(error, tam_error, _("path too long"), ENAMETOOLONG);
    return NO_SE_PUDO;
  }
  int fd = mkostemp(tmp, O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    poner_error(error, tam_error, _("cannot make a new board file in its folder"), err);
    return err == ENOSPC || err == EDQUOT ? SIN_SITIO : NO_SE_PUDO;
  }
  fchmod(fd, 0600);
  int r = posix_fallocate(fd, 0, static_cast<off_t>(tam));
  void* base = r == 0 ? mmap(nullptr, tam, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (base == MAP_FAILED) {
    char que[128];
    snprintf(que, sizeof que, _("no room for a new board file of %zu bytes"), tam);
    int err = r ? r : errno;
    poner_error(error, tam_error, que, err);
    close(fd);
    unlink(tmp);
    return err == ENOSPC || err == EDQUOT ? SIN_SITIO : NO_SE_PUDO;
  }
  close(fd);
  iniciar_mutex(reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(base) +
                                                   MEMORIA_DESPLAZAMIENTO_CERROJO));
  preparar(base, tam);
  munmap(base, tam);
  int hecho;
  if (reemplazar) {
    hecho = rename(tmp, ruta) == 0 ? HECHO : NO_SE_PUDO;
  } else if (link(tmp, ruta) == 0) {
    hecho = HECHO;
  } else if (errno == EEXIST) {
    hecho = YA_EXISTE;
  } else {
    // A file system without hard links: a rename that refuses to replace does the same.
    hecho = renameat2(AT_FDCWD, tmp, AT_FDCWD, ruta, RENAME_NOREPLACE) == 0 ? HECHO
            : errno == EEXIST                                               ? YA_EXISTE
                                                                            : NO_SE_PUDO;
  }
  if (hecho == NO_SE_PUDO)
    poner_error(error, tam_error, _("cannot put the new board file in place"), errno);
  unlink(tmp);  // gone already after a rename
  return hecho;
}

// The folder `ruta` is in, into carpeta[PATH_MAX]; its own name is returned.
const char* carpeta_de(const char* ruta, char* carpeta) {
  snprintf(carpeta, PATH_MAX, "%s", ruta);
  char* barra = strrchr(carpeta, '/');
  const char* nombre = barra ? ruta + (barra - carpeta) + 1 : ruta;
  if (barra == carpeta)
    carpeta[1] = '\0';
  else if (barra)
    *barra = '\0';
  else
    snprintf(carpeta, PATH_MAX, ".");
  return nombre;
}

// Whether a racer is making a board for `ruta` now: its temporary file is beside it.
bool otro_lo_hace(const char* ruta) {
  char carpeta[PATH_MAX];
  const char* nombre = carpeta_de(ruta, carpeta);
  char prefijo[PATH_MAX];
  int n = snprintf(prefijo, sizeof prefijo, "%s.nuevo-", nombre);
  DIR* d = opendir(carpeta);
  if (!d || n <= 0) {
    if (d) closedir(d);
    return false;
  }
  bool hay = false;
  while (struct dirent* e = readdir(d))
    if (!strncmp(e->d_name, prefijo, static_cast<size_t>(n))) {
      hay = true;
      break;
    }
  closedir(d);
  return hay;
}

// flock without waiting for ever: a file others could have opened cannot hold us up.
bool flock_acotado(int fd) {
  for (int i = 0; i < 200; ++i) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    dormir_ms(10);
  }
  return false;
}

}  // namespace

int memoria_abrir(const char* ruta, size_t tam, ExaminarCabecera examinar, PrepararMemoria preparar,
                  MemoriaCompartida* m, char* error, size_t tam_error) {
  if (!ruta || !*ruta || !m || tam < 2 * MEMORIA_DESPLAZAMIENTO_CERROJO || !examinar || !preparar) {
    poner_error(error, tam_error, _("no file"), EINVAL);
    return MEMORIA_FALLO;
  }
  // No room for a new board may only mean that racers' half-made ones fill the file
  // system: one of them may yet put its board in place, or they give up and leave room.
  // So it is tried again, at times each process draws: a few times, and for a while
  // longer while a racer's temporary file is there.
  const int64_t sin_sitio_hasta = memoria_reloj_ns() + 3000000000LL;
  uint32_t azar = memoria_pid() * 2654435761u ^ static_cast<uint32_t>(memoria_reloj_ns());
  int sin_sitio = 0;
  for (int intento = 0; intento < 8; ++intento) {
    // Looked at before it is opened: opening a fifo or a device can block or act.
    struct stat st;
    if (lstat(ruta, &st) != 0) {
      if (errno != ENOENT) {
        poner_error(error, tam_error, "stat", errno);
        return MEMORIA_FALLO;
      }
      // Racers for a new board take turns at their folder's flock, so that their half-made
      // boards never fill a small file system between them: one that finds no room in its
      // turn has none, and one whose turn comes after a board was made uses it. Where the
      // folder cannot be locked (not readable, or held for long by someone else) they
      // race, and try again below.
      char carpeta[PATH_MAX];
      carpeta_de(ruta, carpeta);
      int fd_carpeta = open(carpeta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      bool en_turno = fd_carpeta >= 0 && flock_acotado(fd_carpeta);
      int r = en_turno && lstat(ruta, &st) == 0
                  ? YA_EXISTE
                  : hacer_tablero(ruta, tam, preparar, false, error, tam_error);
      if (fd_carpeta >= 0) close(fd_carpeta);  // and its flock
      if (r == NO_SE_PUDO) return MEMORIA_FALLO;
      if (r == SIN_SITIO) {
        if (en_turno) return MEMORIA_FALLO;
        // Alone, a few tries tell that no board can be made here.
        if (++sin_sitio > 10 && !otro_lo_hace(ruta)) return MEMORIA_FALLO;
        if (memoria_reloj_ns() > sin_sitio_hasta) return MEMORIA_FALLO;
        azar = azar * 1103515245u + 12345u;
        dormir_ms(2 + static_cast<int32_t>((azar >> 16) % 25));
        --intento;
      }
      continue;  // ours or a racer's: attached below like any other
    }
    if (!S_ISREG(st.st_mode)) {
      poner_razon(error, tam_error,
                  S_ISLNK(st.st_mode) ? _("a symbolic link") : _("not a regular file"));
      return MEMORIA_AJENA;
    }
    if (st.st_uid != geteuid()) {
      poner_razon(error, tam_error, _("it belongs to another user"));
      return MEMORIA_AJENA;
    }
    int fd = open(ruta, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      poner_error(error, tam_error, "open", errno);
      return MEMORIA_FALLO;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      close(fd);
      continue;  // changed between the look and the open
    }
    unsigned char cabecera[64];
    ssize_t leidos = pread(fd, cabecera, sizeof cabecera, 0);
    if (leidos < 0) leidos = 0;
    int que = examinar(cabecera, static_cast<size_t>(leidos), static_cast<uint64_t>(st.st_size),
                       tam);
    if (que == CABECERA_AJENA) {
      close(fd);
      poner_razon(error, tam_error,
                  st.st_size == 0 ? _("it is empty") : _("it holds something else"));
      return MEMORIA_AJENA;
    }
    // Ours and used as it is: nobody else may open it and hold it up. One to replace
    // keeps its mode (a hard link to it would share the change); its successor is 0600.
    if (que == CABECERA_USAR && (st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
      poner_error(error, tam_error, _("cannot set its mode back to 0600"), errno);
      close(fd);
      return MEMORIA_FALLO;
    }
    if (que == CABECERA_REHACER) {
      // Racing processes all hold the old file: one at a time replaces it, and only
      // while it is still the file under the name.
      if (!flock_acotado(fd)) {
        poner_error(error, tam_error, _("an old board file, held by another process"), EBUSY);
        close(fd);
        return MEMORIA_FALLO;
      }
      struct stat ahora;
      bool mismo = lstat(ruta, &ahora) == 0 && ahora.st_ino == st.st_ino &&
                   ahora.st_dev == st.st_dev;
      int r = mismo ? hacer_tablero(ruta, tam, preparar, true, error, tam_error) : HECHO;
      close(fd);  // lets go of the flock
      if (r == NO_SE_PUDO || r == SIN_SITIO) return MEMORIA_FALLO;
      continue;
    }
    void* base = mmap(nullptr, tam, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED) {
      poner_error(error, tam_error, "mmap", errno);
      return MEMORIA_FALLO;
    }
    vigilar(base, tam, ruta);
    m->base = base;
    m->tam = tam;
    m->sistema = nullptr;
    return MEMORIA_BIEN;
  }
  poner_error(error, tam_error, _("the file kept changing while it was attached"), EAGAIN);
  return MEMORIA_FALLO;
}

void memoria_cerrar(MemoriaCompartida* m) {
  if (!m || !m->base) return;
  Vigilada* v = vigilada(m->base);
  if (v) v->base.store(0, std::memory_order_release);
  munmap(m->base, m->tam);
  m->base = nullptr;
  m->tam = 0;
  m->sistema = nullptr;
}

bool memoria_perdida(const MemoriaCompartida* m) {
  Vigilada* v = m ? vigilada(m->base) : nullptr;
  return v && v->perdida.load(std::memory_order_acquire);
}

// ---- The lock ----

namespace {

inline uint32_t hilo() {
  if (!hilo_propio) hilo_propio = static_cast<uint32_t>(syscall(SYS_gettid));
  return hilo_propio;
}

inline CerrojoCompartido* cerrojo_de(MemoriaCompartida* m) {
  return reinterpret_cast<CerrojoCompartido*>(static_cast<char*>(m->base) +
                                              MEMORIA_DESPLAZAMIENTO_CERROJO);
}
inline pthread_mutex_t* mutex_de(CerrojoCompartido* c) {
  return reinterpret_cast<pthread_mutex_t*>(c->sistema);
}
static_assert(sizeof(pthread_mutex_t) <= sizeof(CerrojoCompartido::sistema),
              "the mutex fits its place");

inline void anotar(CerrojoCompartido* c) {
  // Word by word, atomically: a waiter of another thread may be setting the waiters flag
  // in the lock word meanwhile.
  static_assert(sizeof sombra % sizeof(uint32_t) == 0, "the mutex is whole words");
  for (size_t i = 0; i < sizeof sombra / sizeof(uint32_t); ++i) {
    uint32_t w = __atomic_load_n(reinterpret_cast<uint32_t*>(c->sistema) + i, __ATOMIC_RELAXED);
    memcpy(sombra + i * sizeof w, &w, sizeof w);
  }
  sombra_base = reinterpret_cast<uintptr_t>(c) - MEMORIA_DESPLAZAMIENTO_CERROJO;
  c->dueno_pid.store(memoria_pid(), std::memory_order_relaxed);
  c->dueno_hilo.store(hilo(), std::memory_order_relaxed);
  c->tomas.store(c->tomas.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// The thread that holds the mutex, from the mutex itself (glibc keeps its id in the
// lock word of a robust mutex); 0 when free.
uint32_t dueno_real(pthread_mutex_t* mx) {
  int palabra = __atomic_load_n(&mx->__data.__lock, __ATOMIC_RELAXED);
  return static_cast<uint32_t>(palabra) & FUTEX_TID_MASK;
}

enum { HILO_IDO, HILO_DETENIDO, HILO_VIVO };

// What a thread is doing, from /proc: gone, stopped (job control or a debugger), or alive.
// Also its process and name for the messages.
int estado_hilo(uint32_t tid, uint32_t* pid, char* nombre, size_t tam_nombre) {
  *pid = 0;
  snprintf(nombre, tam_nombre, "?");
  char ruta[64];
  snprintf(ruta, sizeof ruta, "/proc/%u/status", tid);
  FILE* f = fopen(ruta, "re");
  if (!f) return HILO_IDO;
  char linea[256];
  char estado = '?';
  while (fgets(linea, sizeof linea, f)) {
    if (!strncmp(linea, "Name:\t", 6)) {
      snprintf(nombre, tam_nombre, "%.63s", linea + 6);
      nombre[strcspn(nombre, "\n")] = '\0';
    } else if (!strncmp(linea, "State:\t", 7)) {
      estado = linea[7];
    } else if (!strncmp(linea, "Tgid:\t", 6)) {
      *pid = static_cast<uint32_t>(strtoul(linea + 6, nullptr, 10));
    }
  }
  fclose(f);
  if (estado == 'Z' || estado == 'X' || estado == '?') return HILO_IDO;
  if (estado == 'T' || estado == 't') return HILO_DETENIDO;
  return HILO_VIVO;
}


// ---- The lock's own bytes ----
// Every pthread call reads the mutex's bytes, which live in a file anyone of the user can
// write: a type word it does not expect makes glibc assert or run an instruction the
// processor lacks, and a lock word no holder leaves makes every taker wait for nobody.
// The bytes are checked against what glibc leaves in a robust mutex before they reach
// it; the waiting is done here, on the lock word, with a system call whose errors come
// back to us (glibc ends the process on a futex error, as on a file cut short under it).

// The type word of a lock set up by iniciar_mutex, read from one set up here.
int tipo_sano() {
  static int tipo = [] {
    pthread_mutex_t mx;
    iniciar_mutex(&mx);
    int t = mx.__data.__kind;
    pthread_mutex_destroy(&mx);
    return t;
  }();
  return tipo;
}

inline int* palabra_tipo(pthread_mutex_t* mx) { return &mx->__data.__kind; }
inline uint32_t* palabra_cerrojo(pthread_mutex_t* mx) {
  return reinterpret_cast<uint32_t*>(&mx->__data.__lock);
}
constexpr int DUENO_INCONSISTENTE = INT_MAX;      // glibc: taken after its holder died
constexpr int DUENO_IRRECUPERABLE = INT_MAX - 1;  // glibc: let go without being mended

// Null when the mutex's bytes are those of a robust mutex in some state glibc leaves it
// in; else what is wrong, for the message.
const char* mutex_danado(pthread_mutex_t* mx) {
  if (__atomic_load_n(palabra_tipo(mx), __ATOMIC_RELAXED) != tipo_sano())
    return _("its type word is not a lock's");
  if (mx->__data.__spins != 0 || mx->__data.__elision != 0)
    return _("its spin words are not a robust lock's");
  uint32_t w = __atomic_load_n(palabra_cerrojo(mx), __ATOMIC_RELAXED);
  if (w & ~(FUTEX_TID_MASK | FUTEX_WAITERS | FUTEX_OWNER_DIED))
    return _("its lock word is not a lock's");
  // Waiters are flagged on a held lock, or kept by the kernel on one whose holder died.
  if ((w & FUTEX_WAITERS) && !(w & (FUTEX_TID_MASK | FUTEX_OWNER_DIED)))
    return _("its lock word has waiters but no holder");
  int dueno = __atomic_load_n(&mx->__data.__owner, __ATOMIC_RELAXED);
  if (dueno < 0 || dueno == DUENO_IRRECUPERABLE) return _("its owner word is not a lock's");
  if (dueno > static_cast<int>(FUTEX_TID_MASK) && dueno != DUENO_INCONSISTENTE)
    return _("its owner word is not a lock's");
  return nullptr;
}

// A holder found stopped: waiting for it again is skipped while it is the same holding.
std::atomic<uint32_t> atasco_hilo{0};
std::atomic<uint32_t> atasco_tomas{0};

const char* nombre_de(MemoriaCompartida* m) {
  Vigilada* v = vigilada(m->base);
  return v ? v->nombre : "?";
}

// Rebuilds a lock that no process can hold any more, once for all the waiters that saw
// it so (the generation tells whether someone already has).
void reconstruir(MemoriaCompartida* m, CerrojoCompartido* c, uint32_t generacion,
                 const char* por_que) {
  // Bytes read as zeros because the file was cut short under them are no damage to mend.
  if (memoria_perdida(m)) return;
  if (!c->generacion.compare_exchange_strong(generacion, generacion + 1, std::memory_order_acq_rel))
    return;
  iniciar_mutex(mutex_de(c));
  c->dueno_pid.store(0, std::memory_order_relaxed);
  c->dueno_hilo.store(0, std::memory_order_relaxed);
  c->generacion.store(generacion + 2, std::memory_order_release);
  fprintf(stderr, _("io: simulated board %s: its lock was broken (%s); it was set up anew\n"),
          nombre_de(m), por_que);
}

int tomado(MemoriaCompartida* m, CerrojoCompartido* c, int r, bool espero) {
  if (r == EOWNERDEAD) {
    uint32_t pid = c->dueno_pid.load(std::memory_order_relaxed);
    if (pid)
      fprintf(stderr,
              _("io: simulated board %s: pid %u died holding it; taken over, and its last access "
                "made whole\n"),
              nombre_de(m), pid);
    else  // died before it wrote its pid, or after it cleared it
      fprintf(stderr,
              _("io: simulated board %s: a process died holding it; taken over, and its last "
                "access made whole\n"),
              nombre_de(m));
  }
  // Taken after sleeping: other sleepers may be left, and glibc wakes one on unlock only
  // while the lock word says so.
  if (espero) __atomic_fetch_or(palabra_cerrojo(mutex_de(c)), FUTEX_WAITERS, __ATOMIC_RELAXED);
  anotar(c);
  atasco_hilo.store(0, std::memory_order_relaxed);
  return r == EOWNERDEAD ? CERROJO_HEREDADO : CERROJO_TOMADO;
}

// How long one sleep on the lock lasts before its holder is looked at (a stopped one is
// seen within it: a program told to end is not held up for long), how long a running
// holder may keep it before it counts as broken, and how long a taker tries in all.
constexpr int32_t TROZO_MS = 100;
constexpr int64_t RETENIDO_MAX_NS = 2000000000LL;
constexpr int64_t ESPERA_MAX_NS = 8000000000LL;

int bloquear_lento(MemoriaCompartida* m, CerrojoCompartido* c, int r) {
  pthread_mutex_t* mx = mutex_de(c);
  uint32_t* palabra = palabra_cerrojo(mx);
  if (r == EBUSY && dueno_real(mx) == atasco_hilo.load(std::memory_order_relaxed) &&
      c->tomas.load(std::memory_order_relaxed) == atasco_tomas.load(std::memory_order_relaxed))
    return CERROJO_NO;  // the same stopped holder as before: said already
  // A holder lets go within microseconds: a short spin costs less than sleeping. It
  // backs off, so that the waiters' reads do not keep the lock's line from the holder.
  for (int i = 0, pausas = 1; r == EBUSY && i < 24; ++i, pausas = pausas < 64 ? 2 * pausas : 64) {
    for (int k = 0; k < pausas; ++k) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (dueno_real(mx) == 0) r = pthread_mutex_trylock(mx);
  }
  if (r == 0 || r == EOWNERDEAD) return tomado(m, c, r, false);
  const int64_t inicio = memoria_reloj_ns();
  uint32_t visto_hilo = 0, visto_tomas = 0;
  int64_t visto_desde = 0;
  int impares = 0;
  bool espero = false;
  for (;;) {
    if (memoria_perdida(m)) return CERROJO_NO;  // the file was cut short: the caller says so
    int64_t ahora = memoria_reloj_ns();
    if (ahora - inicio > ESPERA_MAX_NS) break;
    uint32_t generacion = c->generacion.load(std::memory_order_acquire);
    if (generacion & 1) {
      // Someone is rebuilding it, which takes microseconds; a generation that stays odd
      // was left so by a rebuilder that died, or by garbage: made even again.
      if (++impares > 50) c->generacion.compare_exchange_strong(generacion, generacion + 1);
      dormir_ms(1);
      continue;
    }
    const char* danado = mutex_danado(mx);
    if (danado) {
      reconstruir(m, c, generacion, danado);
      continue;
    }
    r = pthread_mutex_trylock(mx);
    if (r == 0 || r == EOWNERDEAD) return tomado(m, c, r, espero);
    if (r != EBUSY) {
      // Not recoverable, or one we seem to hold already though this thread never waits
      // while holding it.
      char por_que[128];
      snprintf(por_que, sizeof por_que, "%s", strerror(r));
      reconstruir(m, c, generacion, por_que);
      continue;
    }
    uint32_t w = __atomic_load_n(palabra, __ATOMIC_RELAXED);
    uint32_t dueno = w & FUTEX_TID_MASK;
    if (!dueno) continue;  // let go just now
    uint32_t tomas = c->tomas.load(std::memory_order_relaxed);
    if (dueno == atasco_hilo.load(std::memory_order_relaxed) &&
        tomas == atasco_tomas.load(std::memory_order_relaxed))
      return CERROJO_NO;  // the same stopped holder as before: said already
    if (!(w & FUTEX_WAITERS) && !__atomic_compare_exchange_n(palabra, &w, w | FUTEX_WAITERS, false,
                                                             __ATOMIC_RELAXED, __ATOMIC_RELAXED))
      continue;
    struct timespec trozo = {TROZO_MS / 1000, (TROZO_MS % 1000) * 1000000L};
    espero = true;
    long e = syscall(SYS_futex, palabra, FUTEX_WAIT, w | FUTEX_WAITERS, &trozo, nullptr, 0);
    int err = e == 0 ? 0 : errno;
    if (err == EFAULT) {
      // The page under the lock is gone (the file was cut short): touching it lets the
      // SIGBUS guard put the mapping's private copy in place and mark it lost.
      (void)*static_cast<volatile uint32_t*>(palabra);
      if (!memoria_perdida(m)) dormir_ms(1);
      continue;
    }
    if (err != ETIMEDOUT) continue;  // woken, changed meanwhile, or a signal
    dueno = dueno_real(mx);
    tomas = c->tomas.load(std::memory_order_relaxed);
    if (!dueno) continue;
    uint32_t pid;
    char nombre[64];
    int estado = estado_hilo(dueno, &pid, nombre, sizeof nombre);
    char por_que[200];
    ahora = memoria_reloj_ns();
    if (estado == HILO_IDO) {
      snprintf(por_que, sizeof por_que, _("its holder, thread %u, is gone"), dueno);
      reconstruir(m, c, generacion, por_que);
    } else if (estado == HILO_DETENIDO) {
      atasco_hilo.store(dueno, std::memory_order_relaxed);
      atasco_tomas.store(tomas, std::memory_order_relaxed);
      fprintf(stderr,
              _("io: simulated board %s: held by pid %u (%s), which is stopped; board accesses are "
                "skipped until it goes on or ends\n"),
              nombre_de(m), pid, nombre);
      return CERROJO_NO;
    } else if (dueno != visto_hilo || tomas != visto_tomas) {
      visto_hilo = dueno;
      visto_tomas = tomas;
      visto_desde = ahora;
    } else if (ahora - visto_desde >= RETENIDO_MAX_NS) {
      snprintf(por_que, sizeof por_que,
               _("held for over %d s by pid %u (%s), longer than any board step"),
               static_cast<int>(RETENIDO_MAX_NS / 1000000000LL), pid, nombre);
      reconstruir(m, c, generacion, por_que);
    }
  }
  fprintf(stderr,
          _("io: simulated board %s: its lock could not be taken; this access is skipped\n"),
          nombre_de(m));
  return CERROJO_NO;
}

}  // namespace

int memoria_bloquear(MemoriaCompartida* m) {
  CerrojoCompartido* c = cerrojo_de(m);
  pthread_mutex_t* mx = mutex_de(c);
  // The type word decides glibc's path: checked before every call (the rest of the
  // bytes cannot hurt a try; they are checked before any wait).
  if (__builtin_expect(__atomic_load_n(palabra_tipo(mx), __ATOMIC_RELAXED) != tipo_sano(), 0))
    return bloquear_lento(m, c, EINVAL);
  int r = pthread_mutex_trylock(mx);
  if (r == 0) {
    anotar(c);
    return CERROJO_TOMADO;
  }
  return bloquear_lento(m, c, r);
}

void memoria_cerrojo_consistente(MemoriaCompartida* m) {
  pthread_mutex_consistent(mutex_de(cerrojo_de(m)));
}

void memoria_cerrojo_rehacer(MemoriaCompartida* m, const char* por_que) {
  if (!m || !m->base || memoria_perdida(m)) return;
  CerrojoCompartido* c = cerrojo_de(m);
  uint32_t generacion = c->generacion.load(std::memory_order_acquire) & ~1u;
  c->generacion.store(generacion, std::memory_order_release);
  atasco_hilo.store(0, std::memory_order_relaxed);
  reconstruir(m, c, generacion, por_que);
}

void memoria_desbloquear(MemoriaCompartida* m) {
  if (!m->base) return;  // detached while held
  CerrojoCompartido* c = cerrojo_de(m);
  c->dueno_pid.store(0, std::memory_order_relaxed);
  c->dueno_hilo.store(0, std::memory_order_relaxed);
  pthread_mutex_t* mx = mutex_de(c);
  // Held, so ours to put right: a type word changed under the holder would send glibc's
  // unlock down a path that aborts.
  if (__builtin_expect(__atomic_load_n(palabra_tipo(mx), __ATOMIC_RELAXED) != tipo_sano(), 0))
    __atomic_store_n(palabra_tipo(mx), tipo_sano(), __ATOMIC_RELAXED);
  if (pthread_mutex_unlock(mx) == EPERM) {
    // Held past every bound while running, so another process set the lock up anew.
    fprintf(stderr, _("io: simulated board %s: this process held the board too long and lost it\n"),
            nombre_de(m));
  }
  sombra_base = 0;
}

bool memoria_ruta_defecto(char* destino, size_t tam, char* error, size_t tam_error) {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && xdg[0] == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) {
    int n = snprintf(destino, tam, "%s/io-tablero", xdg);
    if (n > 0 && static_cast<size_t>(n) < tam) return true;
  }
  const char* tmp = getenv("TMPDIR");
  if (!tmp || tmp[0] != '/') tmp = "/tmp";
  char carpeta[4096];
  int n = snprintf(carpeta, sizeof carpeta, "%s/io-tablero-%u", tmp,
                   static_cast<unsigned>(geteuid()));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof carpeta) {
    poner_error(error, tam_error, _("path too long"), ENAMETOOLONG);
    return false;
  }
  if (mkdir(carpeta, 0700) != 0 && errno != EEXIST) {
    poner_error(error, tam_error, carpeta, errno);
    return false;
  }
  // A folder someone else made (or a link to one) in a shared /tmp is not used.
  if (lstat(carpeta, &st) != 0) {
    poner_error(error, tam_error, carpeta, errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    char que[4200];
    snprintf(que, sizeof que, _("%s is not a folder of this user"), carpeta);
    poner_error(error, tam_error, que, EPERM);
    return false;
  }
  if ((st.st_mode & 077) != 0) chmod(carpeta, 0700);
  n = snprintf(destino, tam, "%s/io-tablero", carpeta);
  if (n <= 0 || static_cast<size_t>(n) >= tam) {
    poner_error(error, tam_error, _("path too long"), ENAMETOOLONG);
    return false;
  }
  return true;
}

namespace {
std::atomic<uint32_t> pid_guardado{0};
void tras_fork_hijo() {
  pid_guardado.store(0, std::memory_order_relaxed);
  hilo_propio = 0;
}
}  // namespace

uint32_t memoria_pid() {
  uint32_t p = pid_guardado.load(std::memory_order_relaxed);
  if (p) return p;
  static pthread_once_t una_vez = PTHREAD_ONCE_INIT;
  pthread_once(&una_vez, [] { pthread_atfork(nullptr, nullptr, tras_fork_hijo); });
  p = static_cast<uint32_t>(getpid());
  pid_guardado.store(p, std::memory_order_relaxed);
  return p;
}
