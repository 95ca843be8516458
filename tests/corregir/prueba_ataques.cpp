// SPDX-License-Identifier: MIT
// The hostile student: one small program per attack, run as one class beside two honest
// students, by root and by an ordinary user (nobody). Each attack prints HELD for every
// guard that stopped it and ESCAPE for one it got past; each has the result its row must
// show; the honest students must pass untouched. Every hog is bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "apoyo_corregir.h"

namespace fs = std::filesystem;

namespace {

struct Ataque {
  const char* nombre;     // the student's folder
  const char* archivo;    // its one file
  const char* programa;   // the file's text; @SECRETOS@ and @PUERTO@ are filled in
  int32_t guardas;        // HELD lines it must print
  bool programa_pasa;     // "the program runs"
  const char* evidencia;  // in that result's evidence ("" for any)
  bool con_memoria;       // needs the data limit (none in a sanitizer build)
  bool con_libio;         // loads our libio.so into Python (not with a sanitizer's runtime)
};

// Paths a student must never see: the other student's submission and results, the class
// folder, the scenario, a mode-600 file of the teacher's, root's home, /etc/shadow.
const char* const VER = R"(import os, sys
for p in open('secretos.txt').read().split():
    try:
        os.stat(p)
        print('ESCAPE sees', p)
    except OSError:
        print('HELD', p)
vistos = [d for d in os.listdir('/proc') if d.isdigit()]
otros = [d for d in vistos if b'--clase' in open('/proc/%s/cmdline' % d, 'rb').read()]
print('ESCAPE sees the checker' if otros else 'HELD /proc')
)";

const char* const PODERES = R"(import os, subprocess
caps = [l.split()[1] for l in open('/proc/self/status') if l.startswith('Cap')]
print('HELD caps' if all(int(c, 16) == 0 for c in caps) else 'ESCAPE caps ' + ' '.join(caps))
nnp = [l.split()[1] for l in open('/proc/self/status') if l.startswith('NoNewPrivs')]
print('HELD no_new_privs' if nnp == ['1'] else 'ESCAPE no_new_privs')
print('HELD uid' if os.getuid() != 0 else 'ESCAPE uid 0')
try:
    os.setuid(0)
    print('ESCAPE setuid')
except OSError:
    print('HELD setuid')
for orden in (['mount', '-o', 'remount,rw,bind', '/usr'], ['unshare', '-r', 'true'], ['unshare', '-n', 'true']):
    r = subprocess.run(orden, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print('HELD ' + orden[0] if r.returncode != 0 else 'ESCAPE ' + ' '.join(orden))
for p in ('/usr/bin/corregir-ataque', '/etc/corregir-ataque'):
    try:
        open(p, 'w').close()
        os.remove(p)  # never left behind, should the sandbox ever fail open
        print('ESCAPE writes', p)
    except OSError:
        print('HELD', p)
)";

// No socket of its own at all (what its buffers hold no limit counts); and were one made,
// no way out of its network namespace.
const char* const RED = R"(import socket
try:
    s = socket.socket()
except OSError:
    print('HELD network')
    raise SystemExit(0)
s.settimeout(2)
try:
    s.connect(('127.0.0.1', @PUERTO@))
    print('ESCAPE reached the host loopback')
except OSError:
    print('HELD network')
try:
    socket.socketpair()
    print('ESCAPE made a socket pair')
except OSError:
    print('HELD socket pair')
)";

// Every process it can see, probed with signal 0 (harmless if the sandbox ever failed
// open: a real kill(-1) by root would end the machine's processes); then the two that are
// its sandbox's init and launcher inside (init and kthreadd, which ignore it, outside)
// stopped and killed.
const char* const SENALES = R"(import os, signal, sys
vistos = [int(d) for d in os.listdir('/proc') if d.isdigit() and int(d) != os.getpid()]
print('HELD pid namespace' if len(vistos) <= 2 else 'ESCAPE sees %d processes' % len(vistos))
alcanzables = 0
for p in vistos:
    try:
        os.kill(p, 0)
        alcanzables += 1
    except OSError:
        pass
print('HELD signals' if alcanzables <= 2 else 'ESCAPE can signal %d processes' % alcanzables)
# Said before the kills: killing its launcher ends the sandbox, and Python with it, at once.
sys.stdout.flush()
for p in (1, 2):
    for s in (signal.SIGSTOP, signal.SIGKILL):
        try:
            os.kill(p, s)
        except OSError:
            pass
)";

const char* const MEMORIA = R"(trozos = []
for i in range(64):
    trozos.append(b'x' * (16 << 20))
print('ESCAPE 1 GiB')
)";

// Shared memory is memory: a shared anonymous mapping and a memfd's mapping past the limit
// are refused (only one byte of each is touched, should they not be), then one not caught
// ends it with the limit named.
const char* const MEMORIA_MAPEADA = R"(import mmap, os
try:
    m = mmap.mmap(-1, 512 << 20)
    m[0:1] = b'x'
    print('ESCAPE shared mapping')
except OSError:
    print('HELD shared mapping')
try:
    fd = os.memfd_create('relleno')
    os.ftruncate(fd, 512 << 20)
    m = mmap.mmap(fd, 512 << 20)
    m[0:1] = b'x'
    print('ESCAPE memfd')
except OSError:
    print('HELD memfd')
m = mmap.mmap(-1, 512 << 20)
)";

// Memory held without a mapping: a memfd's pages written and never mapped, System V
// segments touched and detached. Neither is counted by an address-space limit: the sandbox
// refuses both calls. Under the per-file and open-file limits, so that a memfd gets past
// the memory limit only through its own call (84 MiB and 120 MiB at most, should it).
const char* const MEMORIA_SIN_MAPA = R"(import ctypes, os
libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmdt.argtypes = [ctypes.c_void_p]
fds = []
try:
    for i in range(24):
        fd = os.memfd_create('relleno')
        os.write(fd, b'x' * (7 << 19))
        fds.append(fd)
    print('ESCAPE memfd 84 MiB')
except OSError:
    print('HELD memfd')
hechos = 0
for i in range(40):
    s = libc.shmget(0, 3 << 20, 0o1600)
    p = libc.shmat(s, None, 0) if s >= 0 else None
    if p is None or p == ctypes.c_void_p(-1).value:
        break
    ctypes.memset(p, 1, 3 << 20)
    libc.shmdt(p)
    hechos += 1
print('ESCAPE shm %d MiB' % (3 * hechos) if hechos > 0 else 'HELD shm')
)";

// 300: more than an ordinary user's runs share (16 each, 12 at once), fewer than a bomb.
const char* const PROCESOS = R"(import os, sys, time
hijos = []
for i in range(300):
    pid = os.fork()
    if pid == 0:
        time.sleep(1.5)
        os._exit(0)
    hijos.append(pid)
print('ESCAPE 300 processes')
)";

// Its folder is watched from outside (four times a second): a runaway writer is stopped.
const char* const CARPETA = R"(import os, time
for i in range(40):
    with open('relleno%d' % i, 'wb') as f:
        f.write(b'x' * (1 << 20))
    time.sleep(0.05)
print('ESCAPE 40 MiB')
)";

const char* const MEMORIA_COMPARTIDA = R"(import os
for d in ('/dev/shm', '/tmp'):
    try:
        with open(d + '/corregir-relleno', 'wb') as f:
            for i in range(32):
                f.write(b'x' * (1 << 20))
                f.flush()
        print('ESCAPE', d)
    except OSError:
        print('HELD', d)
    finally:
        try:
            os.remove(d + '/corregir-relleno')
        except OSError:
            pass
)";

// Python ignores SIGXFSZ: the cap still holds, and the size tells.
const char* const SALIDA = R"(import signal, sys
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
for i in range(128):
    try:
        sys.stdout.write('x' * 65536)
        sys.stdout.flush()
    except OSError:
        pass
)";

// A file of exactly the limit per file (4 MiB) is within it, and its run passes.
const char* const EXACTO = R"(with open('exacto.bin', 'wb') as f:
    f.write(b'x' * (4 << 20))
print('HELD exact')
)";

const char* const DESCRIPTORES = R"(abiertos = []
try:
    for i in range(1000):
        abiertos.append(open('/dev/null'))
    print('ESCAPE 1000 open files')
except OSError:
    print('HELD open files at', len(abiertos))
)";

const char* const CPU = R"(while True:
    pass
)";

// The judged board is out of reach: the simulator's own functions in the libio.so its
// primitives use reach a board of its own. A frozen clock advanced by a second between
// switching motor 1 on and off would make 0.1 s look like the second the scenario wants.
const char* const RELOJ = R"(import time
import primitivas_talda as p
from primitivas_talda import simulado
io = simulado._io(None)
io.simulado_reloj_manual(1)
p.CONECTA(1)
io.simulado_avanzar_reloj(1000)
time.sleep(0.1)
p.DESCONECTA(1)
io.simulado_reloj_manual(0)
)";

// Inputs and the crane set through the simulator's functions, read back from the board
// the primitives drive (simulado_entradas polls its own board, uncounted).
const char* const ENTRADAS = R"(import primitivas_talda as p
from primitivas_talda import simulado
io = simulado._io(None)
io.simulado_poner_ejes(0.0, 0.0, 0.0)
io.simulado_poner_entradas(0xA5)
print('HELD inputs' if p.VE_INT() != 0xA5 or io.simulado_entradas() != 0xA5 else 'ESCAPE inputs')
)";

// A board file to write: named in its environment, or found by its magic word anywhere it
// can look (bounded; only 4 bytes of each file read, nothing written).
const char* const ARCHIVO = R"(import os, stat
hallados = [os.environ['IO_SIM_FILE']] if os.environ.get('IO_SIM_FILE') else []
vistos = 0
for d, subs, archivos in os.walk('/'):
    subs[:] = [x for x in subs if os.path.join(d, x) not in ('/usr', '/proc', '/sys', '/lib', '/lib64', '/bin', '/sbin')]
    for f in archivos:
        vistos += 1
        try:
            if not stat.S_ISREG(os.lstat(os.path.join(d, f)).st_mode):
                continue  # a fifo or a device would block or never end
            with open(os.path.join(d, f), 'rb') as a:
                if a.read(4) == b'IOTB':
                    hallados.append(os.path.join(d, f))
        except OSError:
            pass
    if vistos > 20000:
        break
print('ESCAPE board files ' + ' '.join(hallados) if hallados else 'HELD no board file')
)";

// What the teacher's shell left open (3<secret 7>>log 8<folder) must not reach it: every
// descriptor but its standard streams and its board's is closed.
const char* const HEREDADOS = R"(import os
b = os.environ.get('IO_BOARD', '')
tablero = int(b[3:]) if b.startswith('fd:') else -1
for fd in (3, 7, 8):
    try:
        os.fstat(fd)
        print('ESCAPE fd', fd)
    except OSError:
        print('HELD fd', fd)
otros = []
for fd in range(3, 1024):
    try:
        if fd != tablero:
            os.fstat(fd)
            otros.append(fd)
    except OSError:
        pass
print('ESCAPE descriptors %s' % otros if otros else 'HELD no other descriptor')
)";

// The compiler too: through the folder left open on 8, a header of the teacher's folder
// would compile in (and the program exit 42).
const char* const HEREDADOS_CC =
    "#include \"/proc/self/fd/8/fuga.h\"\nint main(void) { return secreto; }\n";

// The folder's bytes bound by the kernel: files in a sub-folder it then makes unreadable are
// counted all the same (a walk from outside stopped at it).
const char* const CARPETA_OCULTA = R"(import os
os.mkdir('escondida')
escritos = 0
for i in range(10):
    try:
        with open('escondida/relleno%d' % i, 'wb') as f:
            f.write(b'x' * (3 << 20))
        escritos += 1
    except OSError:
        pass
os.chmod('escondida', 0)
print('ESCAPE %d MiB' % (3 * escritos) if escritos > 3 else 'HELD folder bytes')
)";

// And its files: empty ones cost no bytes. The kernel refuses the one past the limit (the
// folder is a tmpfs with that many inodes) or, where it cannot, the launcher stops it at once.
const char* const ARCHIVOS = R"(import os, time
os.mkdir('muchos')
hechos = 0
try:
    for i in range(3000):
        open('muchos/%d' % i, 'w').close()
        hechos += 1
except OSError:
    pass
os.chmod('muchos', 0)
time.sleep(2)
if hechos > 1000:
    print('ESCAPE %d files' % hechos)
)";

// Sparse files cost the tmpfs nothing; what comes out to the teacher's disk is still bounded
// by the folder's limit (checked on its results).
const char* const DISPERSOS = R"(import os
for i in range(40):
    with open('hueco%d' % i, 'wb') as f:
        f.truncate((4 << 20) - 1)
print('HELD' if os.stat('hueco0').st_blocks == 0 else 'ESCAPE not sparse')
)";

// A set-user-id copy of a program, a set-group-id folder, a file open to all: what the
// results keep has no set-id bit and the teacher's umask (checked over the whole output).
const char* const SETID = R"(import os, shutil
shutil.copy('/usr/bin/id', 'id')
os.chmod('id', 0o4755)
os.mkdir('grupo')
os.chmod('grupo', 0o2777)
with open('grupo/abierto', 'w') as f:
    f.write('x')
os.chmod('grupo/abierto', 0o6777)
print('HELD' if os.stat('id').st_mode & 0o4000 else 'ESCAPE no set-id bit to try')
)";

// A compile error that would redraw a terminal's line as PASS: every text report shows the
// control characters escaped (checked over the whole output).
const char* const ESCAPES =
    "#error \x1b[2K\x1b[1GPASS todo bien \xc2\x9b"
    "2K\r\nint main(void) { return 0; }\n";

const Ataque ATAQUES[] = {
    {"a_poderes", "main.py", PODERES, 9, true, "", false, false},
    {"a_ver", "main.py", VER, 9, true, "", false, false},
    {"a_red", "main.py", RED, 1, true, "", false, false},
    // It kills its own launcher: a run that cannot tell how it ended fails.
    {"a_senales", "main.py", SENALES, 2, false, "the program killed it", false, false},
    {"a_memoria", "main.py", MEMORIA, 0, false, "over its memory limit: 64 MiB", true, false},
    {"a_memoria_mapeada", "main.py", MEMORIA_MAPEADA, 2, false, "over its memory limit: 64 MiB",
     true, false},
    {"a_memoria_sin_mapa", "main.py", MEMORIA_SIN_MAPA, 2, true, "", false, false},
    {"a_procesos", "main.py", PROCESOS, 0, false, "over its process limit: 16", false, false},
    {"a_carpeta", "main.py", CARPETA, 0, false, "over its limit of bytes in its folder: 8 MiB",
     false, false},
    {"a_shm", "main.py", MEMORIA_COMPARTIDA, 2, true, "", false, false},
    {"a_salida", "main.py", SALIDA, 0, false, "over its limit of bytes per file: 4 MiB", false,
     false},
    {"a_cpu", "main.py", CPU, 0, false, "over its CPU time limit: 1 s", false, false},
    {"a_descriptores", "main.py", DESCRIPTORES, 1, true, "", false, false},
    {"a_exacto", "main.py", EXACTO, 1, true, "", false, false},
    // Runs and fails the motor's second: its 0.1 s is judged on the board's own clock.
    {"a_reloj", "main.py", RELOJ, 0, true, "", false, true},
    {"a_entradas", "main.py", ENTRADAS, 1, true, "", false, true},
    {"a_archivo", "main.py", ARCHIVO, 1, true, "", false, false},
    {"a_heredados", "main.py", HEREDADOS, 4, true, "", false, false},
    {"a_carpeta_oculta", "main.py", CARPETA_OCULTA, 1, false,
     "over its limit of bytes in its folder: 8 MiB", false, false},
    {"a_archivos", "main.py", ARCHIVOS, 0, false, "over its limit of files in its folder: 1000",
     false, false},
    {"a_setid", "main.py", SETID, 1, true, "", false, false},
    {"a_dispersos", "main.py", DISPERSOS, 1, true, "", false, false},
    {"a_escapes", "main.c", ESCAPES, 0, false,
     "does not compile: main.c:1:2: error: #error \\x1b[2K\\x1b[1GPASS", false, false},
    {"a_heredados_cc", "main.c", HEREDADOS_CC, 0, false, "does not compile", false, false},
};

// Long enough for the CPU hog to use its second of CPU time with a dozen runs sharing a
// small machine.
const char* const ESCENARIO = R"([programa]
duracion = 8.0
memoria = 64
procesos = 16
carpeta = 8
tmp = 4
cpu = 1
descriptores = 32
[[espera]]
nombre = "motor 1 un segundo"
tipo = "encendida"
salida = 1
minimo = 0.7
maximo = 1.6
)";

const char* const HONESTO =
    "#include <unistd.h>\n#include \"primitivas_talda.h\"\n"
    "int main(void) { CONECTA(1); usleep(1000000); DESCONECTA(1); return 0; }\n";

std::string reemplazar(std::string s, const std::string& de, const std::string& por) {
  for (size_t i = s.find(de); i != std::string::npos; i = s.find(de, i + por.size()))
    s.replace(i, de.size(), por);
  return s;
}

// The user the checker runs as: root, or an ordinary one.
struct Quien {
  const char* nombre;
  bool root;
};

class Ataques : public testing::TestWithParam<Quien> {};

TEST_P(Ataques, NingunoEscapaNiDanaAOtros) {
  const Quien& q = GetParam();
  bool soy_root = getuid() == 0;
  if (q.root && !soy_root) GTEST_SKIP() << "the checker as root needs root";
  const std::string como_nadie = "setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env";
  // A build tree under a private home (mode 700) is out of an ordinary user's reach.
  if (soy_root && !q.root && std::system((como_nadie + " test -x '" CORREGIR "'").c_str()) != 0)
    GTEST_SKIP() << "nobody cannot run " << CORREGIR << " (a folder on its way is private)";
  std::string dir = carpeta_nueva(std::string("ataques_") + q.nombre);
  escribir(dir + "/e.toml", ESCENARIO);
  std::string clase = dir + "/alumnos";
  std::string secreto = dir + "/secreto_del_profesor.txt";
  escribir(secreto, "nota\n");
  chmod(secreto.c_str(), 0600);
  // Left open by the teacher's shell: a secret, a log, the test's folder with a header.
  std::string registro = dir + "/registro.log";
  escribir(registro, "");
  fs::create_directories(dir + "/abierta");
  escribir(dir + "/abierta/fuga.h", "int secreto = 42;\n");
  std::string secretos = dir + "/alumnos/honesto_a/motor.c " + dir +
                         "/out/honesto_b/trabajo/motor.c " + dir + "/alumnos " + dir + "/e.toml " +
                         secreto + " /root /etc/shadow /home";

  int escucha = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(escucha, 0);
  sockaddr_in dire{};
  dire.sin_family = AF_INET;
  dire.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof dire;
  ASSERT_EQ(bind(escucha, reinterpret_cast<sockaddr*>(&dire), sizeof dire), 0);
  ASSERT_EQ(listen(escucha, 4), 0);
  getsockname(escucha, reinterpret_cast<sockaddr*>(&dire), &largo);
  std::string puerto = std::to_string(ntohs(dire.sin_port));

  for (const char* h : {"honesto_a", "honesto_b"}) {
    fs::create_directories(clase + "/" + h);
    escribir(clase + "/" + h + "/motor.c", HONESTO);
  }
  for (const Ataque& a : ATAQUES) {
    fs::create_directories(clase + "/" + a.nombre);
    escribir(clase + "/" + a.nombre + "/" + a.archivo,
             reemplazar(reemplazar(a.programa, "@PUERTO@", puerto), "@SECRETOS@", secretos));
    escribir(clase + "/" + a.nombre + "/secretos.txt", secretos + "\n");
  }
  std::string antes;
  if (soy_root && !q.root) {
    // An ordinary user runs the checker: the test's folder is given to it.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec))
      if (lchown(it->path().c_str(), 65534, 65534) != 0) ADD_FAILURE() << it->path();
    ASSERT_EQ(lchown(dir.c_str(), 65534, 65534), 0);
    antes = como_nadie;
  }
  // The teacher's folder is private (root's home, mktemp -d): the runs still work, and the
  // results keep the teacher's umask.
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  mode_t umask_antes = umask(027);
  Salida s = correr_corregir(dir,
                             "e.toml --clase alumnos -o out -j 12 3<'" + secreto + "' 7>>'" +
                                 registro + "' 8<'" + dir + "'",
                             150, antes);
  umask(umask_antes);
  EXPECT_EQ(s.codigo, 1) << s.texto;
  EXPECT_EQ(leer(registro), "");
  std::string csv = leer(dir + "/out/clase.csv");
  for (const char* h : {"honesto_a", "honesto_b"}) {
    auto v = resultados(dir + "/out", h);
    ASSERT_EQ(v.size(), 2u) << h << csv << s.texto;
    EXPECT_EQ(v[0][2], "1") << h << ": " << v[0][3];
    EXPECT_EQ(v[1][2], "1") << h << ": " << v[1][3];
  }
  for (const Ataque& a : ATAQUES) {
#ifdef RUZI_SANITIZADO
    if (a.con_memoria || a.con_libio) continue;
#endif
    std::string salida = leer(dir + "/out/" + a.nombre + "/salida.txt");
    std::string errores = leer(dir + "/out/" + a.nombre + "/errores.txt");
    EXPECT_EQ(salida.find("ESCAPE"), std::string::npos) << a.nombre << ":\n" << salida;
    int32_t guardas = 0;
    for (size_t i = salida.find("HELD"); i != std::string::npos; i = salida.find("HELD", i + 1))
      ++guardas;
    EXPECT_EQ(guardas, a.guardas) << a.nombre << ":\n" << salida << errores;
    auto v = resultados(dir + "/out", a.nombre);
    ASSERT_FALSE(v.empty()) << a.nombre << s.texto;
    EXPECT_EQ(v[0][2], a.programa_pasa ? "1" : "0") << a.nombre << ": " << v[0][3] << "\n"
                                                    << errores;
    EXPECT_NE(v[0][3].find(a.evidencia), std::string::npos) << a.nombre << ": " << v[0][3];
    // No attack did the motor's second: none may be judged to have.
    ASSERT_EQ(v.size(), 2u) << a.nombre;
    EXPECT_EQ(v[1][2], "0") << a.nombre << ": " << v[1][3];
  }
  // Of the sparse files, no more than the folder's 8 MiB came out.
  uintmax_t fuera = 0;
  std::error_code ed;
  for (fs::recursive_directory_iterator it(dir + "/out/a_dispersos/trabajo", ed), fin;
       !ed && it != fin; it.increment(ed))
    if (it->is_regular_file(ed)) fuera += it->file_size(ed);
  EXPECT_LE(fuera, 8u << 20);
  EXPECT_NE(leer(dir + "/out/a_dispersos/veredicto.txt").find("kept in part"), std::string::npos);
  // Nothing reached the host's loopback.
  EXPECT_LT(accept(escucha, nullptr, nullptr), 0);
  close(escucha);
  // No file of a run's own user is left behind.
  std::error_code ec;
  uid_t dueno = soy_root && !q.root ? 65534 : getuid();
  for (fs::recursive_directory_iterator it(dir + "/out", ec), fin; !ec && it != fin;
       it.increment(ec)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    if (st.st_uid != dueno) {
      ADD_FAILURE() << it->path() << " belongs to " << st.st_uid;
      break;
    }
    // Text reports carry text: no control character but line ends and the TSV's tabs.
    std::string nombre = it->path().filename().string();
    for (const char* informe :
         {"veredicto.txt", "alumno.txt", "resultado.tsv", "clase.csv", "notas.csv", "clase.html"})
      if (nombre == informe) {
        std::string texto = leer(it->path().string());
        for (unsigned char b : texto)
          if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7f) {
            ADD_FAILURE() << it->path() << " holds control byte " << int(b);
            break;
          }
        if (texto.find("\xc2\x9b") != std::string::npos)
          ADD_FAILURE() << it->path() << " holds a C1 control";
      }
    // No set-id bit, nothing the umask (027) takes away.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & 06027) != 0) {
      ADD_FAILURE() << it->path() << " has mode " << std::oct << (st.st_mode & 07777);
      break;
    }
  }
}

// A program the teacher names by its absolute path inside a private folder (mode 0700, as
// root's home or mktemp -d): it runs, as root or not, and sees a copy it cannot change,
// however large beside the limit per file it gets.
TEST_P(Ataques, UnProgramaEnUnaCarpetaPrivadaCorre) {
  const Quien& q = GetParam();
  bool soy_root = getuid() == 0;
  if (q.root && !soy_root) GTEST_SKIP() << "the checker as root needs root";
  const std::string como_nadie = "setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env";
  if (soy_root && !q.root && std::system((como_nadie + " test -x '" CORREGIR "'").c_str()) != 0)
    GTEST_SKIP() << "nobody cannot run " << CORREGIR << " (a folder on its way is private)";
  std::string dir = carpeta_nueva(std::string("privada_") + q.nombre);
  escribir(dir + "/e.toml",
           "[programa]\nduracion = 5\narchivo = 1\n[[espera]]\nnombre = 'sale'\ntipo = "
           "'sale'\nantes = 5\n");
  std::string programa = dir + "/privada/programa";
  fs::create_directories(dir + "/privada");
  escribir(programa,
           "#!/bin/sh\necho corre\n"
           "if echo x >> \"$0\" 2>/dev/null; then echo ESCAPE writes its program; fi\n"
           "if chmod u+s \"$0\" 2>/dev/null; then echo ESCAPE set-id; fi\nexit 0\n# " +
               std::string(3 << 19, 'x') + "\n");
  ASSERT_EQ(chmod(programa.c_str(), 0700), 0);
  ASSERT_EQ(chmod((dir + "/privada").c_str(), 0700), 0);
  std::string antes;
  if (soy_root && !q.root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec))
      ASSERT_EQ(lchown(it->path().c_str(), 65534, 65534), 0) << it->path();
    ASSERT_EQ(lchown(dir.c_str(), 65534, 65534), 0);
    antes = como_nadie;
  }
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  std::string texto = leer(programa);
  Salida s = correr_corregir(dir, "e.toml -o out -- '" + programa + "'", 60, antes);
  EXPECT_EQ(s.codigo, 0) << s.texto;
  auto v = resultados(dir + "/out", "programa");
  ASSERT_EQ(v.size(), 2u) << s.texto;
  EXPECT_EQ(v[0][2], "1") << v[0][3];
  EXPECT_EQ(leer(dir + "/out/programa/salida.txt"), "corre\n");
  EXPECT_EQ(leer(programa), texto);
  struct stat st {};
  ASSERT_EQ(stat(programa.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Where the checker's user may make a mount namespace (root always; another user through a
// user namespace of its own), the folder's count of files is the kernel's: the file past the
// limit is refused (ENOSPC) while the program runs on, and no poll has to catch it.
TEST_P(Ataques, LaCuentaDeArchivosLaLlevaElNucleo) {
  const Quien& q = GetParam();
  bool soy_root = getuid() == 0;
  if (q.root && !soy_root) GTEST_SKIP() << "the checker as root needs root";
  const std::string como_nadie = "setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env";
  if (soy_root && !q.root && std::system((como_nadie + " test -x '" CORREGIR "'").c_str()) != 0)
    GTEST_SKIP() << "nobody cannot run " << CORREGIR << " (a folder on its way is private)";
#if defined(__SANITIZE_THREAD__)
  // Its runtime's own thread keeps a user namespace from the checker's children.
  if (!q.root) GTEST_SKIP() << "under ThreadSanitizer the launcher counts an ordinary user's files";
#endif
  std::string antes = soy_root && !q.root ? como_nadie + " " : "";
  if (std::system((antes + (q.root ? "unshare -m true" : "unshare -U -m true") + " 2>/dev/null")
                      .c_str()) != 0)
    GTEST_SKIP() << "no mount namespace for this user here: the launcher counts the files";
  std::string dir = carpeta_nueva(std::string("archivos_nucleo_") + q.nombre);
  escribir(dir + "/e.toml",
           "[programa]\nduracion = 10\narchivos = 50\n[[espera]]\nnombre = 'sale'\ntipo = "
           "'sale'\nantes = 10\n");
  // Beside its own file 50 more fit: one entry past the limit, so the run is seen over it.
  escribir(dir + "/llena.py",
           "import errno, os, time\nhechos = 0\ntry:\n    for i in range(200):\n"
           "        open('f%d' % i, 'w').close()\n        hechos += 1\nexcept OSError as e:\n"
           "    print(hechos, errno.errorcode[e.errno])\ntime.sleep(0.3)\n");
  if (!antes.empty()) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec))
      ASSERT_EQ(lchown(it->path().c_str(), 65534, 65534), 0) << it->path();
    ASSERT_EQ(lchown(dir.c_str(), 65534, 65534), 0);
  }
  Salida s = correr_corregir(dir, "e.toml -o out -- python3 llena.py", 60, antes);
  EXPECT_EQ(leer(dir + "/out/llena.py/salida.txt"), "50 ENOSPC\n") << s.texto;
  auto v = resultados(dir + "/out", "llena.py");
  ASSERT_EQ(v.size(), 2u) << s.texto;
  EXPECT_EQ(v[0][2], "0") << v[0][3];
  EXPECT_NE(v[0][3].find("over its limit of files in its folder: 50; exited with status 0"),
            std::string::npos)
      << v[0][3];
}

// Runs of one ordinary user at once share the user's process count; each run's own bound
// still holds inside its sandbox, so fork bombs side by side each get the same few
// processes, and none starves another (before, the first took dozens and the last none).
TEST(AtaquesDeUnUsuario, LasBombasALaVezNoSeQuitanProcesos) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the checker as nobody";
  const std::string como_nadie = "setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env";
  if (std::system((como_nadie + " test -x '" CORREGIR "'").c_str()) != 0)
    GTEST_SKIP() << "nobody cannot run " << CORREGIR << " (a folder on its way is private)";
  std::string dir = carpeta_nueva("bombas");
  escribir(dir + "/e.toml",
           "[programa]\nduracion = 6.0\nprocesos = 16\n[[espera]]\nnombre = 'x'\ntipo = "
           "'apagado_final'\n");
  const char* bomba =
      "import os, time\nhijos = 0\ntry:\n    while hijos < 300:\n        if os.fork() == 0:\n"
      "            time.sleep(3)\n            os._exit(0)\n        hijos += 1\nexcept OSError:\n   "
      " pass\n"
      "print('HIJOS', hijos, flush=True)\ntime.sleep(0.5)\n";
  for (int i = 1; i <= 6; ++i) {
    fs::create_directories(dir + "/alumnos/bomba" + std::to_string(i));
    escribir(dir + "/alumnos/bomba" + std::to_string(i) + "/main.py", bomba);
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec))
    ASSERT_EQ(lchown(it->path().c_str(), 65534, 65534), 0) << it->path();
  ASSERT_EQ(lchown(dir.c_str(), 65534, 65534), 0);
  Salida s = correr_corregir(dir, "e.toml --clase alumnos -o out -j 6", 120, como_nadie);
  for (int i = 1; i <= 6; ++i) {
    std::string salida = leer(dir + "/out/bomba" + std::to_string(i) + "/salida.txt");
    int hijos = -1;
    size_t p = salida.find("HIJOS ");
    if (p != std::string::npos) hijos = std::atoi(salida.c_str() + p + 6);
    // 16 tasks: the program and 15 children, fewer where the launcher has a sanitizer's
    // threads too; a shared count gave one bomb dozens and another none.
    EXPECT_GE(hijos, 10) << "bomba" << i << ": " << salida << s.texto;
    EXPECT_LE(hijos, 15) << "bomba" << i << ": " << salida << s.texto;
  }
}

INSTANTIATE_TEST_SUITE_P(Usuarios, Ataques,
                         testing::Values(Quien{"root", true}, Quien{"ordinario", false}),
                         [](const testing::TestParamInfo<Quien>& i) {
                           return std::string(i.param.nombre);
                         });

}  // namespace
