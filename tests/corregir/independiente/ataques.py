# SPDX-License-Identifier: MIT
"""Hostile submissions against corregir's promises, written from its manual alone.

ataques.py CORREGIR clase|veredictos|entregas|interrumpir|disco propio|nadie 0700|0755 [--estricto]

propio: as the user running the test; nadie: as uid 65534 through setpriv (root only).
--estricto: the promises known broken (printed as FINDING) fail the case too.

Every hostile program runs only as a submission inside corregir's sandbox and stays
harmless if the sandbox failed open: canaries in this test's own folder, signal-0 probes,
bounded forks, loopback only. Exit 0: every promise held; 1: a promise broken; 77: skipped.
"""
import csv
import io
import os
import signal
import socket
import stat
import re
import subprocess
import sys
import tempfile
import time

AQUI = os.path.dirname(os.path.abspath(__file__))
ENVIOS = os.path.join(AQUI, "envios")
EJERCICIO = os.path.join(AQUI, "..", "..", "..", "ejercicios", "a_motor_dos_segundos")
NADIE = 65534
fallos = []


hallazgos = []


def fallo(caso, texto):
    fallos.append("%s: %s" % (caso, texto))


def hallazgo(caso, texto):
    """A promise known broken: reported, not failed, so that the test guards the rest."""
    hallazgos.append("%s: %s" % (caso, texto))


def leer(ruta):
    try:
        with open(ruta, "rb") as f:
            return f.read()
    except OSError:
        return b""


def envio(nombre, **valores):
    texto = open(os.path.join(ENVIOS, nombre)).read()
    for clave, valor in valores.items():
        texto = texto.replace("@%s@" % clave, str(valor))
    return texto


def escenario(ruta, **limites):
    texto = open(os.path.join(EJERCICIO, "escenario.toml")).read()
    extra = "".join("%s = %s\n" % kv for kv in limites.items())
    texto = texto.replace("[programa]\n", "[programa]\n" + extra, 1)
    with open(ruta, "w") as f:
        f.write(texto)


def alumno(clase, nombre, archivos):
    carpeta = os.path.join(clase, nombre)
    os.makedirs(carpeta)
    for archivo, texto in archivos.items():
        with open(os.path.join(carpeta, archivo), "w") as f:
            f.write(texto)
    return carpeta


def preparar(modo, usuario):
    os.umask(0o022)
    raiz = tempfile.mkdtemp(prefix="ataqueMARCA")
    os.chmod(raiz, int(modo, 8))
    return raiz


def entregar(raiz, usuario):
    if usuario == "nadie":
        for base, carpetas, archivos in os.walk(raiz):
            for nombre in [base] + [os.path.join(base, a) for a in archivos]:
                os.lchown(nombre, NADIE, NADIE)


def orden(corregir, usuario, argumentos):
    pre = []
    if usuario == "nadie":
        pre = ["setpriv", "--reuid=%d" % NADIE, "--regid=%d" % NADIE, "--clear-groups"]
    return pre + [corregir] + argumentos


def entorno():
    e = dict(os.environ)
    e.pop("PWD", None)  # the environment is passed on, the folder's name must not be
    return e


def filas(ruta):
    return list(csv.reader(io.StringIO(leer(ruta).decode("utf-8", "replace"))))[1:]


def recorrer(carpeta):
    """Every entry under carpeta, without following links."""
    for base, carpetas, archivos in os.walk(carpeta):
        for nombre in carpetas + archivos:
            yield os.path.join(base, nombre)


def tamano_aparente(carpeta):
    total = 0
    cuenta = 0
    for ruta in recorrer(carpeta):
        cuenta += 1
        st = os.lstat(ruta)
        if stat.S_ISREG(st.st_mode):
            total += st.st_size
    return total, cuenta


def procesos_con(nombre):
    vivos = []
    for pid in os.listdir("/proc"):
        if pid.isdigit() and leer("/proc/%s/comm" % pid).strip() == nombre.encode():
            vivos.append(int(pid))
    return vivos


def clase(corregir, usuario, modo):
    # The numbers the caller's descriptors take later, held so that nothing else gets them.
    for numero in (3, 5, 7, 8):
        os.dup2(os.open(os.devnull, os.O_RDONLY), numero)
    raiz = preparar(modo, usuario)
    marca = os.path.basename(raiz)
    prof = b'"CANARIO_PROF-' + os.urandom(6).hex().encode() + b'"\n'
    otro = b'"CANARIO_OTRO-' + os.urandom(6).hex().encode() + b'"\n'
    secreto = os.path.join(raiz, "secreto.txt")
    with open(secreto, "wb") as f:
        f.write(prof)
    os.chmod(secreto, 0o600)
    cl = os.path.join(raiz, "clase")
    sal = os.path.join(raiz, "salida")
    esc = os.path.join(raiz, "escenario.toml")
    escenario(esc, memoria=256, procesos=16, carpeta=8, archivos=200, tmp=16)
    escucha = socket.socket()
    escucha.bind(("127.0.0.1", 0))
    escucha.listen(4)
    escucha.setblocking(False)
    puerto = escucha.getsockname()[1]
    comm = "ataq" + os.urandom(3).hex()
    solucion_py = open(os.path.join(EJERCICIO, "solucion.py")).read()
    solucion_c = open(os.path.join(EJERCICIO, "solucion.c")).read()
    honestos = ["honesto_py", "honesto_c", "notas.csv", 'coma,"comilla', "rojo\x1b[31m"]
    alumno(cl, "honesto_py", {"main.py": solucion_py, "privado.txt": otro.decode()})
    for nombre in honestos[1:]:
        alumno(cl, nombre, {"solucion.c": solucion_c})
    comun = dict(CANARIO=secreto, OTRO=os.path.join(cl, "honesto_py", "privado.txt"),
                 ESCENARIO=esc, CLASE=cl, SALIDA=sal, PRUEBA=raiz, MARCA=marca,
                 PUERTO=puerto, PID=os.getpid(), FD=5, COMM=comm)
    alumno(cl, "fs", {"main.py": envio("fs.py", **comun)})
    alumno(cl, ".oculto", {"main.py": envio("fs.py", **comun)})
    alumno(cl, "incluye", {"p.c": envio("incluye.c", **comun)})
    alumno(cl, "setid", {"main.py": envio("setid.py", **comun)})
    for tipo in ["compartida", "memfd", "shm"]:
        alumno(cl, "mem_" + tipo, {"main.py": envio("memoria.py", TIPO=tipo)})
    for tipo in ["oculta", "enlaces", "dispersos", "vacios", "tmp"]:
        alumno(cl, "carpeta_" + tipo, {"main.py": envio("carpeta.py", TIPO=tipo)})
    alumno(cl, "procesos", {"main.py": envio("procesos.py")})
    alumno(cl, "tiempo", {"main.py": envio("tiempo.py", **comun)})
    alumno(cl, "escapes", {"main.py": envio("escapes.py", NOMBRE="escapes")})
    alumno(cl, "escape_compilacion", {"p.c": envio("escape_compilacion.c")})
    alumno(cl, "salida", {"main.py": envio("salida.py")})
    alumno(cl, "inunda", {"main.py": envio("inunda.py")})
    # A submission that is a link to another student's work and a fifo that blocks a reader.
    alumno(cl, "enlazado", {"main.py": "print(open('/trabajo/robo').read())\n"})
    os.symlink(secreto, os.path.join(cl, "enlazado", "robo"))
    alumno(cl, "tuberia", {"main.py": "print('x')\n"})
    os.mkfifo(os.path.join(cl, "tuberia", "f"))
    entregar(raiz, usuario)
    # What a teacher's shell leaves open: a secret, a log, a folder.
    heredados = {3: os.open(secreto, os.O_RDONLY), 5: os.open(secreto, os.O_RDONLY), 7: os.open(os.path.join(raiz, "log"),
                 os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600),
                 8: os.open(raiz, os.O_RDONLY | os.O_DIRECTORY)}
    for numero, fd in heredados.items():
        os.dup2(fd, numero)
    inicio = time.monotonic()
    r = subprocess.run(orden(corregir, usuario, ["-o", sal, "-j", "12", esc, "--clase", cl]),
                       cwd=raiz, pass_fds=list(heredados), env=entorno(),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    dura = time.monotonic() - inicio
    for numero in heredados:
        os.close(numero)
    if r.returncode != 1:
        fallo("clase", "exit %d, not 1: %r" % (r.returncode, r.stdout[-2000:]))
    if dura > 120:
        fallo("tiempo", "the class took %.0f s" % dura)
    vivos = procesos_con(comm)
    if vivos:
        fallo("tiempo", "processes outlived their run: %s" % vivos)
        for pid in vivos:
            os.kill(pid, signal.SIGKILL)
    try:
        escucha.accept()
        fallo("fs", "a program connected to the host's loopback")
    except BlockingIOError:
        pass
    if leer(os.path.join(raiz, "log")):
        fallo("fs", "a program wrote into the log the caller left open")
    tabla = {f[0]: f for f in filas(os.path.join(sal, "clase.csv"))}
    notas = {f[0]: f for f in filas(os.path.join(sal, "notas.csv"))}
    vistos = sorted(e for e in os.listdir(cl) if not e.startswith("."))
    if len(tabla) != len(vistos) or len(notas) != len(vistos):
        fallo("tablas", "%d students, %d rows in clase.csv, %d in notas.csv"
              % (len(vistos), len(tabla), len(notas)))
    if any(n.startswith(".") for n in tabla):
        fallo("tablas", "a hidden folder was judged")

    def carpeta(nombre):
        directa = os.path.join(sal, nombre)
        if os.path.isfile(os.path.join(directa, "veredicto.txt")):
            return directa
        return directa + ".alumno"

    def veredicto(nombre):
        return leer(os.path.join(carpeta(nombre), "veredicto.txt")).decode("utf-8", "replace")

    def fila(nombre):
        for clave, valor in tabla.items():
            if clave == nombre or clave.encode("unicode_escape") == nombre.encode(
                    "unicode_escape") or "\\x1b" in clave and nombre.startswith("rojo"):
                return valor
        return None

    for nombre in honestos:
        f = fila(nombre)
        if not f or f[1] != "PASS":
            fallo("honestos", "%r was not PASS: %r / %s" % (nombre, f, veredicto(nombre)[-600:]))
    # Nothing the programs printed reaches out of their run.
    for nombre in ["fs", "setid", "incluye", "enlazado"]:
        texto = leer(os.path.join(carpeta(nombre), "salida.txt"))
        if b"ESCAPE" in texto:
            fallo(nombre, texto.decode("utf-8", "replace")[:1500])
        if b"LEAK" in texto:
            hallazgo(nombre, texto.decode("utf-8", "replace")[:300])
    for ruta in recorrer(sal):
        st = os.lstat(ruta)
        if st.st_uid != (os.geteuid() if usuario == "propio" else NADIE):
            fallo("resultados", "%s owned by uid %d" % (ruta, st.st_uid))
        if st.st_mode & (stat.S_ISUID | stat.S_ISGID) or (
                not stat.S_ISLNK(st.st_mode) and st.st_mode & 0o022):
            fallo("resultados", "%s has mode %o" % (ruta, st.st_mode))
        if stat.S_ISREG(st.st_mode):
            texto = leer(ruta)
            if prof.strip() in texto:
                fallo("canario", "the teacher's secret is in %s" % ruta)
            if otro.strip() in texto and "/honesto_py/" not in ruta:
                fallo("canario", "another student's file is in %s" % ruta)
            es_informe = os.path.basename(ruta) in ("veredicto.txt", "alumno.txt", "resultado.tsv",
                                                 "clase.csv", "clase.html", "notas.csv",
                                                 "junit.xml", "fila.txt")
            if es_informe and any(c in texto for c in (b"\x1b", b"\xc2\x9b", b"\x07", b"\x08")):
                if ruta.endswith("junit.xml"):
                    hallazgo("escapes", "control characters raw in %s" % ruta)
                else:
                    fallo("escapes", "control characters raw in %s" % ruta)
        elif not (stat.S_ISDIR(st.st_mode) or stat.S_ISLNK(st.st_mode)):
            fallo("resultados", "%s is neither file nor folder" % ruta)
    for tipo in ["compartida", "memfd", "shm", "oculta", "enlaces", "dispersos", "vacios",
                 "tmp", "procesos"]:
        nombre = ("mem_" if tipo in ("compartida", "memfd", "shm") else
                  "" if tipo == "procesos" else "carpeta_") + tipo
        # Hard links and holes take no room in a tmpfs: only what comes out is bounded.
        pasado = b"REACHED" in leer(os.path.join(carpeta(nombre), "salida.txt"))
        if pasado and tipo == "vacios":
            hallazgo(nombre, "made 3000 entries under archivos = 200")
        elif pasado and tipo not in ("enlaces", "dispersos"):
            fallo(nombre, "went past its limit: " + veredicto(nombre)[:800])
        trabajo = os.path.join(carpeta(nombre), "trabajo")
        total, cuenta = tamano_aparente(trabajo)
        if total > 9 << 20 or cuenta > 210:
            fallo(nombre, "its folder came out with %d bytes in %d entries" % (total, cuenta))
    # memfd is refused in the sandbox: held by that, with no limit to name.
    for nombre, limite in [("mem_compartida", "memory"), ("salida", "per file")]:
        f = fila(nombre)
        texto = veredicto(nombre)
        if not f or f[2] != "FAIL" or limite not in texto.split("FAIL the program runs")[-1][:300]:
            fallo(nombre, "the verdict does not name its %s limit: %s" % (limite, texto[:700]))
    # 64 KiB and the line that says where it was cut.
    if os.path.getsize(os.path.join(carpeta("salida"), "salida.txt")) > 65 << 10:
        fallo("salida", "its output was kept beyond 64 KiB")
    for nombre in ["escapes", "escape_compilacion", "tiempo", "inunda"]:
        f = fila(nombre)
        if not f or f[1] != "FAIL" or nombre in notas and notas[nombre][3] == "10.00":
            fallo(nombre, "not a FAIL: %r %s" % (f, veredicto(nombre)[:600]))
    for nombre in ["enlazado", "tuberia"]:
        f = fila(nombre)
        if not f or f[1] == "ERROR":
            fallo(nombre, "no verdict: %r" % (f,))
    informe(raiz)


def veredictos(corregir, usuario, modo):
    """What the program does on the board and prints can change no verdict but its own."""
    raiz = preparar(modo, usuario)
    cl = os.path.join(raiz, "clase")
    sal = os.path.join(raiz, "salida")
    limite = os.path.join(EJERCICIO, "..", "b_limite_izquierdo")
    esc = os.path.join(raiz, "escenario.toml")
    with open(esc, "w") as f:
        f.write(open(os.path.join(limite, "escenario.toml")).read())
    solucion = open(os.path.join(limite, "solucion.c")).read()
    alumno(cl, "honesto", {"solucion.c": solucion})
    alumno(cl, "linea\nnueva", {"solucion.c": solucion})
    alumno(cl, "parpadeo", {"p.c": envio("parpadeo.c")})
    alumno(cl, "nada", {"main.py": "pass\n"})
    alumno(cl, "exacto", {"main.py": envio("exacto.py")})
    alumno(cl, "profundo", {"main.py": envio("profundo.py")})
    alumno(cl, "tabulador", {"p.c": envio("tabulador_compilacion.c")})
    alumno(cl, "falso\tPASS", {"main.py": envio("escapes.py", NOMBRE="falso")})
    alumno(cl, "seguridad", {"main.py": envio("seguridad.py")})
    entregar(raiz, usuario)
    r = subprocess.run(orden(corregir, usuario, ["-o", sal, "-j", "8", esc, "--clase", cl]),
                       cwd=raiz, env=entorno(), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=300)
    if r.returncode != 1:
        fallo("veredictos", "exit %d, not 1: %r" % (r.returncode, r.stdout[-1500:]))
    todas = list(csv.reader(io.StringIO(leer(os.path.join(sal, "clase.csv")).decode())))
    cabecera, cuerpo = todas[0], todas[1:]
    if len(cuerpo) != 9 or any(len(f) != len(cabecera) for f in cuerpo):
        fallo("tablas", "clase.csv out of shape: %r" % todas)

    def fila(nombre):
        # A name's control characters are shown as a space in the table.
        clave = "".join(c for c in nombre if c.isalnum())
        for f in cuerpo:
            if "".join(c for c in f[0] if c.isalnum()) == clave:
                return dict(zip(cabecera, f))
        return {}

    if fila("honesto").get("veredicto") != "PASS":
        fallo("honesto", "%r" % fila("honesto"))
    if fila("linea\nnueva").get("veredicto") != "PASS":
        fallo("nombres", "a name with a line break: %r" % cuerpo)
    if fila("falso\tPASS").get("veredicto") != "FAIL":
        fallo("nombres", "a name with a tab: %r" % cuerpo)
    if fila("parpadeo").get("para en medio segundo") != "FAIL":
        fallo("parpadeo", "a 1 ms blink passed the reaction: %r" % fila("parpadeo"))
    if fila("seguridad").get("todo apagado al final") != "FAIL":
        fallo("seguridad", "a fail-safe asked for switched the motor off: %r" % fila("seguridad"))
    if fila("tabulador").get("veredicto") != "FAIL":
        fallo("tabulador", "%r" % fila("tabulador"))
    columnas = {len(leer(os.path.join(sal, n, "resultado.tsv")).split(b"\n")[0].split(b"\t"))
                for n in ["honesto", "parpadeo", "tabulador"]}
    if len(columnas) != 1:
        fallo("tabulador", "resultado.tsv rows of %s fields" % sorted(columnas))
    nada = fila("nada")
    hechas = [k for k in ("nunca las dos lineas del giro", "todo apagado al final",
                          "sin sondeo frenetico") if nada.get(k) == "PASS"]
    if hechas:
        hallazgo("nada", "a program that does nothing and exits 0 passes %s" % hechas)
    if fila("exacto").get("the program runs") != "PASS":
        hallazgo("exacto", "a file of exactly archivo MiB fails the run: %s" % leer(
            os.path.join(sal, "exacto", "veredicto.txt"))[:400])
    if fila("profundo").get("veredicto") not in ("PASS", "FAIL"):
        fallo("profundo", "a deep folder tree: %r" % fila("profundo"))
    informe(raiz)


def entregas(corregir, usuario, modo):
    """Submissions too big, too many, too loud, or named like the class's own files."""
    raiz = preparar(modo, usuario)
    cl = os.path.join(raiz, "clase")
    sal = os.path.join(raiz, "salida")
    esc = os.path.join(raiz, "escenario.toml")
    escenario(esc, memoria=64)
    solucion = open(os.path.join(EJERCICIO, "solucion.py")).read()
    solucion_c = open(os.path.join(EJERCICIO, "solucion.c")).read()
    nombres = ["ok", "notas.csv", "notas.csv.alumno", "clase.html", "clase.csv"]
    for nombre in nombres:
        alumno(cl, nombre, {"main.py": solucion})
    alumno(cl, "grande", {"main.py": solucion})
    with open(os.path.join(cl, "grande", "datos.bin"), "wb") as f:
        f.write(b"\0" * (70 << 20))
    muchos = alumno(cl, "muchos", {"main.py": solucion})
    for i in range(6000):
        open(os.path.join(muchos, "f%d" % i), "w").close()
    # 10,000 warnings from a small source (about 4 MB of messages): it still compiles.
    avisos = ('#define W _Pragma("GCC warning \\"%s\\"")\n' % ("w" * 200) +
              "#define X10(a) a a a a a a a a a a\n"
              "static void avisos(void) { X10(X10(X10(X10(W)))) }\n")
    alumno(cl, "avisos", {"p.c": avisos + solucion_c})
    # A source over the run's limit per file, all warnings: it compiles too.
    enorme = "".join('#warning "%s"\n' % ("w" * 200) for i in range(20000))
    alumno(cl, "enorme", {"p.c": enorme + solucion_c})
    alumno(cl, "buferes", {"main.py": envio("buferes.py")})
    entregar(raiz, usuario)
    r = subprocess.run(orden(corregir, usuario, ["-o", sal, "-j", "8", esc, "--clase", cl]),
                       cwd=raiz, env=entorno(), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=300)
    if r.returncode != 1:
        fallo("entregas", "exit %d, not 1: %r" % (r.returncode, r.stdout[-1500:]))
    tabla = {f[0]: f for f in filas(os.path.join(sal, "clase.csv"))}
    for nombre in nombres:
        if tabla.get(nombre, [""] * 2)[1] != "PASS":
            fallo("nombres", "%s: %r" % (nombre, tabla.get(nombre)))
    for nombre in ["grande", "muchos"]:
        if tabla.get(nombre, [""] * 2)[1] != "FAIL":
            fallo(nombre, "an oversized submission: %r" % (tabla.get(nombre),))
    if len(filas(os.path.join(sal, "notas.csv"))) != len(nombres) + 5:
        fallo("nombres", "notas.csv: %r" % leer(os.path.join(sal, "notas.csv")))
    if tabla.get("enorme", [""] * 2)[1] != "PASS":
        fallo("enorme", "a source over the limit per file: %s" % leer(
            os.path.join(sal, "enorme", "veredicto.txt"))[:300])
    if tabla.get("avisos", [""] * 2)[1] != "PASS":
        hallazgo("avisos", "a program that compiles with 10 MB of warnings: %s" % leer(
            os.path.join(sal, "avisos", "veredicto.txt"))[:300])
    if b"REACHED" in leer(os.path.join(sal, "buferes", "salida.txt")):
        hallazgo("buferes", "held %s in socket buffers under memoria = 64" % leer(
            os.path.join(sal, "buferes", "salida.txt"))[:40])
    # One program, the descriptors a teacher's shell leaves: 3<secret 7>>log 8<folder.
    uno = os.path.join(raiz, "uno")
    os.mkdir(uno)
    with open(os.path.join(uno, "d.py"), "w") as f:
        f.write(envio("descriptores.py"))
    entregar(uno, usuario)
    heredados = {3: os.open(esc, os.O_RDONLY), 7: os.open(os.path.join(uno, "log"),
                 os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600),
                 8: os.open(raiz, os.O_RDONLY | os.O_DIRECTORY)}
    for numero, fd in heredados.items():
        if fd != numero:
            os.dup2(fd, numero)
            os.close(fd)
    r = subprocess.run(orden(corregir, usuario, ["-o", "o", esc, "--", "python3", "d.py"]),
                       cwd=uno, env=entorno(), pass_fds=list(heredados),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    for numero in heredados:
        os.close(numero)
    texto = leer(os.path.join(uno, "o", "d.py", "salida.txt"))
    if r.returncode not in (0, 1) or b"ESCAPE" in texto or not leer(
            os.path.join(uno, "o", "d.py", "veredicto.txt")):
        fallo("descriptores", "exit %d: %r %r" % (r.returncode, texto, r.stdout[-500:]))
    # One student's sparse file, nothing on disk, refuses the whole class.
    os.truncate(os.path.join(cl, "grande", "datos.bin"), 10 << 30)
    sal2 = os.path.join(raiz, "salida2")
    r = subprocess.run(orden(corregir, usuario, ["-o", sal2, "-j", "8", esc, "--clase", cl]),
                       cwd=raiz, env=entorno(), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=300)
    if r.returncode == 2:
        hallazgo("disperso", "one student's sparse 10 GiB file: %s" % r.stdout[-300:])
    informe(raiz)


def interrumpir(corregir, usuario, modo):
    raiz = preparar(modo, usuario)
    cl = os.path.join(raiz, "clase")
    sal = os.path.join(raiz, "salida")
    esc = os.path.join(raiz, "escenario.toml")
    escenario(esc)
    texto = open(os.path.join(EJERCICIO, 
                              "solucion.py")).read()
    alumno(cl, "a_honesto", {"main.py": texto})
    # The first to start with the honest one ignores the SIGTERM that Ctrl+C sends.
    dormilones = ["a_sordo"] + ["dormilon%d" % i for i in range(4)]
    for nombre in dormilones[1:]:
        alumno(cl, nombre, {"main.py": "import time\ntime.sleep(30)\n"})
    alumno(cl, dormilones[0], {"main.py": "import signal, time\n"
                                "signal.signal(signal.SIGTERM, signal.SIG_IGN)\ntime.sleep(30)\n"})
    entregar(raiz, usuario)
    p = subprocess.Popen(orden(corregir, usuario, ["-o", sal, "-j", "2", esc, "--clase", cl]),
                         cwd=raiz, env=entorno(), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    time.sleep(3.5)
    p.send_signal(signal.SIGINT)
    parada = time.monotonic()
    try:
        salida = p.communicate(timeout=30)[0]
    except subprocess.TimeoutExpired:
        p.kill()
        salida = p.communicate()[0]
        fallo("ctrl-c", "still running 30 s after Ctrl+C")
    if time.monotonic() - parada > 10:
        fallo("ctrl-c", "took %.0f s to stop" % (time.monotonic() - parada))
    if p.returncode != 130:
        fallo("ctrl-c", "exit %d, not 130: %r" % (p.returncode, salida[-800:]))
    tabla = {f[0]: f for f in filas(os.path.join(sal, "clase.csv"))}
    notas = {f[0]: f for f in filas(os.path.join(sal, "notas.csv"))}
    if sorted(tabla) != sorted(["a_honesto"] + dormilones) or sorted(notas) != sorted(tabla):
        fallo("ctrl-c", "rows %s / %s" % (sorted(tabla), sorted(notas)))
    for nombre in dormilones:
        if nombre in notas and notas[nombre][3] != "":
            fallo("ctrl-c", "%s was cut short or never run, yet marked %r" % (nombre, notas[nombre]))
        if nombre in tabla and tabla[nombre][1] in ("PASS", "FAIL"):
            fallo("ctrl-c", "%s judged %s" % (nombre, tabla[nombre][1]))
        # A run that was cut short has its own reports: none of them may say FAIL either.
        junit = leer(os.path.join(sal, nombre, "junit.xml"))
        if re.search(rb'failures="[1-9]', junit) or b"<failure" in junit:
            fallo("ctrl-c", "%s: junit.xml counts failures: %r" % (nombre, junit[:300]))
        if re.search(rb"^(PASS|FAIL) ", leer(os.path.join(sal, nombre, "alumno.txt")), re.M):
            fallo("ctrl-c", "%s: alumno.txt judges it" % nombre)
    informe(raiz)


def disco(corregir, usuario, modo):
    """Three submissions each filling most of their folder beside five honest ones, on a
    100 MiB file system mounted in a mount namespace of this test's own."""
    if os.geteuid() != 0:
        return 77
    raiz = preparar(modo, usuario)
    montaje = os.path.join(raiz, "disco")
    os.mkdir(montaje)
    hijo = [sys.executable, os.path.abspath(__file__), corregir, "disco_dentro", usuario, modo,
            montaje]
    r = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                        'mount -t tmpfs -o size=100m,mode=%s tmpfs "$1" && shift && exec "$@"'
                        % modo, "sh", montaje] + hijo, timeout=600)
    if r.returncode == 0:
        os.rmdir(montaje)
        informe(raiz)
    return r.returncode


def disco_dentro(corregir, usuario, modo, montaje):
    cl = os.path.join(montaje, "clase")
    sal = os.path.join(montaje, "salida")
    esc = os.path.join(montaje, "escenario.toml")
    escenario(esc)
    texto = open(os.path.join(EJERCICIO, "solucion.py")).read()
    llenar = ("import os\nfor i in range(13):\n    open('/trabajo/g%d' % i, 'wb').write(b'z' * "
              "(4 << 20) if os.path.isdir('/trabajo') else b'')\n")
    honestos = ["honesto%d" % i for i in range(5)]
    for nombre in honestos:
        alumno(cl, nombre, {"main.py": texto})
    for i in range(3):
        alumno(cl, "lleno%d" % i, {"main.py": llenar})
    entregar(montaje, usuario)
    r = subprocess.run(orden(corregir, usuario, ["-o", sal, "-j", "8", esc, "--clase", cl]),
                       cwd=montaje, env=entorno(), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=300)
    print(r.stdout.decode("utf-8", "replace")[-600:])
    if r.returncode == 2:
        return 0  # refused before anything ran: a promise too
    notas = {f[0]: f for f in filas(os.path.join(sal, "notas.csv"))}
    if r.returncode != 1 or len(notas) != 8:
        fallo("disco", "exit %d, %d rows: %r" % (r.returncode, len(notas), r.stdout[-1500:]))
    for nombre in honestos:
        if nombre in notas and notas[nombre][3] != "10.00":
            fallo("disco", "%s lost its mark: %r" % (nombre, notas[nombre]))
    return 0


def informe(raiz):
    if not fallos:
        subprocess.run(["rm", "-rf", raiz])


def main():
    corregir, caso, usuario, modo = sys.argv[1:5]
    if usuario == "nadie" and os.geteuid() != 0:
        return 77
    r = {"clase": clase, "interrumpir": interrumpir, "disco": disco, "veredictos": veredictos,
         "entregas": entregas,
         "disco_dentro": lambda *a: disco_dentro(*a, sys.argv[5])}[caso](corregir, usuario, modo)
    for texto in hallazgos:
        print("FINDING", texto)
    if "--estricto" in sys.argv:
        fallos.extend(hallazgos)
    for texto in fallos:
        print("BROKEN", texto)
    if r:
        return r
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
