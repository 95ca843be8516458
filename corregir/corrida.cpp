// SPDX-License-Identifier: MIT
#include "corrida.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "aislamiento.h"
#include "lanzamiento.h"
#include "dibujo.h"
#include "expectativas.h"
#include "informe.h"
#include "presupuesto.h"
#include "proceso.h"
#include "sesion.h"
#include "traduccion.h"

namespace fs = std::filesystem;

namespace {

// A field of a tab-separated line: no tab or line end, and no control character.
std::string una_linea(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return sin_control(s);
}

std::string primeras_lineas(const std::string& ruta, int32_t n) {
  std::ifstream f(ruta);
  std::string linea, o;
  while (n-- > 0 && std::getline(f, linea)) o += (o.empty() ? "" : " | ") + linea.substr(0, 200);
  return o;
}

void manejar_cancelar(int) { sesion_cancelar(); }

}  // namespace

void corrida_cancelar() { sesion_cancelar(); }

int32_t corrida_hacer(const Escenario& e, const Entrega& entrega, const std::string& carpeta_salida,
                      const Opciones& o) {
  std::string salida_abs = fs::absolute(carpeta_salida).lexically_normal().string();
  std::string base = salida_abs + "/" + entrega_carpeta_resultado(entrega.nombre);
  std::error_code ec;
  fs::remove_all(base, ec);  // inside our own output folder: a run's earlier results
  fs::create_directories(base + "/tablero", ec);
  std::string trabajo = base + "/trabajo";
  Registro r;
  r.cambios.clear();

  Lanzamiento l;
  l.carpeta = trabajo;
  l.archivo_salida = base + "/salida.txt";
  l.archivo_errores = base + "/errores.txt";
  l.entorno = entrega_entorno();
  // Never a real port: a student's program runs on its private simulated board only.
  l.sin_entorno = {"IO_BOARD"};
  l.limites = e.limites;
  l.aislar = o.aislar;  // the checker refused to start where the sandbox does not work
  if (l.aislar) l.uid = aislamiento_uid_corrida();
  mode_t mascara = umask(0);  // read, and put back: one thread here
  umask(mascara);
  l.mascara = int32_t(mascara);
  l.a_la_vez = o.a_la_vez;
  l.carpeta_guardada = o.carpeta_guardada;
  for (const Evento& ev : e.eventos)
    if (ev.accion == Accion::pulsar) l.red = true;  // the X display's socket

  const Limites& m = e.limites;
  std::string nota_limites = std::string(_("limits (resource limits; no cgroup): CPU ")) +
                             std::to_string(m.cpu_s) + " s, " +
                             _("memory (all of it, shared mappings included) ") +
                             sesion_bytes(m.memoria) + ", " + _("processes ") +
                             std::to_string(m.procesos) + ", " + _("per file ") +
                             sesion_bytes(m.archivo) + ", " + _("folder ") +
                             sesion_bytes(m.carpeta) + " / " + std::to_string(m.archivos) + " " +
                             _("files") + ", /tmp " + sesion_bytes(m.tmp) + "\n";
  std::string nota_aislamiento =
      l.aislar
          ? std::string(
                _("sandbox: bubblewrap (own user, pid, IPC, network, mount and UTS namespaces, no "
                  "capabilities; sees only the system's programs and its folder; its board served "
                  "over a stream")) +
                (l.red ? _("; network kept for the X display)") : ")")
          : std::string(_("sandbox: none (--sin-aislar): the program can read and write wherever "
                          "the runner's user can"));
  nota_aislamiento = nota_limites + nota_aislamiento;

  std::string error;
  size_t copiados = 0;
  auto contar = [&]() {
    size_t n = 0;
    std::error_code e2;
    for (fs::directory_iterator it(trabajo, e2), fin; !e2 && it != fin; it.increment(e2)) ++n;
    return n;
  };
  if (!entrega.problema.empty())
    r.error_lanzar = entrega.problema;
  else if (!entrega_copiar(entrega, trabajo, &error))
    r.error_lanzar = error;
  else if (aislamiento_ceder(trabajo, l.uid), !entrega.fuentes_c.empty()) {
    Lanzamiento c = l;
    c.comando = entrega_orden_compilar(entrega);
    c.archivo_salida = base + "/compilacion.txt";
    c.archivo_errores = base + "/compilacion.txt.err";
    c.cortar_sin_matar = true;  // 10 MB of warnings still compile; the file keeps their start
    int fd_estado = -1;
    pid_t pid = lanzamiento_hacer(c, &error, &fd_estado);
    FinProceso fin;
    if (pid < 0)
      r.error_lanzar = std::string(_("cannot compile: ")) + error;
    else {
      if (!proceso_esperar(pid, 60000, &fin)) proceso_parar_grupo(pid, 500, &fin);
      if (c.aislar)
        proceso_leer_estado(fd_estado, &fin);
      else if (fd_estado >= 0)
        close(fd_estado);
      proceso_barrer_descendientes();
      // A sandbox that could not start the compiler is the checker's failure, not the student's.
      if (c.aislar && !fin.sabido && !fin.arranco)
        r.fallo_propio = std::string(_("the sandbox could not start the compiler")) + ": " +
                         primeras_lineas(c.archivo_errores, 1);
      else if (!fin.salio || fin.estado != 0)
        r.error_lanzar = std::string(_("does not compile: ")) +
                         primeras_lineas(base + "/compilacion.txt.err", 3) + " (" +
                         proceso_describir_fin(fin) + ")";
    }
  }
  if (r.error_lanzar.empty() && r.fallo_propio.empty()) {
    copiados = contar();
    l.comando = entrega.comando;
    // The picture's fonts are found while the program runs.
    dibujo_calentar();
    sesion_correr(e, l, base + "/tablero/tablero", &r);
    std::error_code ec2;
    // In the sandbox the folder is a mount point and cannot go: emptied is the same fault.
    if (r.error_lanzar.empty() &&
        (!fs::is_directory(trabajo, ec2) || (copiados > 0 && contar() == 0)))
      r.avisos.push_back(_("it deleted its own folder"));
  }
  // Its files back to the teacher: no file of a run's own user stays behind.
  if (l.uid >= 0) {
    aislamiento_ceder(trabajo, int64_t(getuid()));
  }
  if (r.cambios.empty()) {
    // Nothing ran: a result line per expectation still, each failed.
    CambioTablero c{};
    r.cambios.push_back(c);
    r.fin_ns = 1;
  }
  // Judged: what it printed is kept only in part, so that a class's results fit its disk.
  if (o.recortar)
    for (const char* f :
         {"/salida.txt", "/errores.txt", "/compilacion.txt", "/compilacion.txt.err"})
      presupuesto_recortar(base + f);
  std::vector<Resultado> v = expectativas_evaluar(e, r);
  if (!r.avisos.empty() && v[0].paso) v[0].paso = false;
  // A log that cannot be trusted, or a sandbox that failed, gives no verdict at all: every
  // result says why, and the row is an ERROR.
  std::string sin_veredicto = r.danado.empty() ? r.fallo_propio : r.danado;
  if (!sin_veredicto.empty())
    for (Resultado& x : v) {
      x.paso = false;
      x.evidencia = std::string(_("not judged: ")) + sin_veredicto;
    }

  std::string texto = informe_texto(entrega.nombre, e, r, v) + nota_aislamiento + "\n";
  if (!r.danado.empty())
    texto += std::string("ERROR: ") + _("the board's log is damaged: ") + sin_control(r.danado) +
             "\n";
  else if (!r.fallo_propio.empty())
    texto += std::string("ERROR: ") + sin_control(r.fallo_propio) + "\n";
  if (r.fin.carpeta_parcial)
    texto +=
        o.carpeta_guardada >= 0
            ? std::string(_("its folder is kept in part in trabajo/: the class's disk holds ")) +
                  sesion_bytes(o.carpeta_guardada) + _(" of each run's folder") + "\n"
            : std::string(_("its folder is kept in part in trabajo/: its files (sparse ones "
                            "written out whole) came to more than its limit of ")) +
                  sesion_bytes(e.limites.carpeta) + "\n";
  double ganados, total;
  expectativas_puntos(v, &ganados, &total);
  char puntos[96];
  std::snprintf(puntos, sizeof puntos, "%s %g / %g\n", _("points:"), ganados, total);
  texto += puntos + informe_registro(e) + "\n";
  bool bien = escribir_archivo(base + "/veredicto.txt", texto);
  bien = escribir_archivo(base + "/junit.xml", informe_junit(entrega.nombre, e, r, v)) && bien;
  std::string tsv;
  for (const Resultado& x : v)
    tsv += una_linea(x.nombre) + "\t" + x.tipo + "\t" + (x.paso ? "1" : "0") + "\t" +
           una_linea(x.evidencia) + "\t" + std::to_string(x.puntos) + "\t" +
           (x.visible ? "1" : "0") + "\n";
  bien = escribir_archivo(base + "/resultado.tsv", tsv) && bien;
  std::string titulo = entrega.nombre + " - " + (e.titulo.empty() ? e.archivo : e.titulo) +
                       (r.cancelada             ? "  NOT JUDGED"
                        : expectativas_todas(v) ? "  PASS"
                                                : "  FAIL");
  if (!dibujo_escribir(base + "/linea.svg", base + "/linea.png", titulo, r, v, &error)) {
    std::fprintf(stderr, "corregir: %s\n", error.c_str());
    bien = false;
  }
  // No folder of the teacher's in what the student is shown.
  std::vector<std::string> ocultar = {salida_abs, fs::absolute(e.archivo).parent_path().string(),
                                      carpeta_propia()};
  bien = escribir_archivo(base + "/alumno.txt", informe_alumno(entrega.nombre, e, r, v, ocultar)) &&
         bien;
  if (o.mostrar) std::fputs(texto.c_str(), stdout);
  int32_t codigo = !bien || !sin_veredicto.empty() ? FILA_ERROR
                   : r.cancelada                   ? FILA_SIN_JUZGAR
                   : expectativas_todas(v)         ? FILA_PASA
                                                   : FILA_FALLA;
  // Last: the class table counts a run once this is there.
  if (!corrida_escribir_fila(base, entrega.nombre, codigo)) codigo = FILA_ERROR;
  return codigo;
}

pid_t corrida_en_trabajador(const Escenario& e, const Entrega& entrega,
                            const std::string& carpeta_salida, const Opciones& o) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, manejar_cancelar);
    signal(SIGTERM, manejar_cancelar);
    // A runner killed outright (kill -9) still ends its runs, as at their scenario's end.
    prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    proceso_hacerse_recolector();
    int32_t r = corrida_hacer(e, entrega, carpeta_salida, o);
    std::fflush(stdout);
    _exit(r);
  }
  return pid;
}

bool corrida_escribir_fila(const std::string& carpeta, const std::string& nombre, int32_t codigo) {
  return escribir_archivo(carpeta + "/fila.txt",
                          std::to_string(codigo) + "\t" + una_linea(nombre) + "\n");
}

// On false both outputs are left as they were, so a caller's defaults stand.
bool corrida_leer_fila(const std::string& carpeta, std::string* nombre, int32_t* codigo) {
  std::ifstream f(carpeta + "/fila.txt");
  std::string linea;
  if (!std::getline(f, linea)) return false;
  size_t a = linea.find('\t');
  if (a == std::string::npos) return false;
  *codigo = std::atoi(linea.substr(0, a).c_str());
  *nombre = linea.substr(a + 1);
  return true;
}

// Appends to v without clearing it. False means the file could not be opened; a line with fewer
// than four fields is skipped.
bool corrida_leer_resultado(const std::string& ruta, std::vector<LineaResultado>* v) {
  std::ifstream f(ruta);
  if (!f) return false;
  std::string linea;
  while (std::getline(f, linea)) {
    LineaResultado x;
    // With a single tab b is npos, b + 1 wraps to 0 and c finds the first tab again; testing all
    // three still drops the line.
    size_t a = linea.find('\t'), b = linea.find('\t', a + 1), c = linea.find('\t', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos) continue;
    x.nombre = linea.substr(0, a);
    x.tipo = linea.substr(a + 1, b - a - 1);
    x.paso = linea.substr(b + 1, c - b - 1) == "1";
    // Points and visibility are read just when both tabs are there; a line of four fields keeps 0
    // points and visible.
    size_t d = linea.find('\t', c + 1), f = d == std::string::npos ? d : linea.find('\t', d + 1);
    x.evidencia = linea.substr(c + 1, d == std::string::npos ? std::string::npos : d - c - 1);
    if (f != std::string::npos) {
      x.puntos = std::atof(linea.substr(d + 1, f - d - 1).c_str());
      x.visible = linea.substr(f + 1) == "1";
    }
    v->push_back(x);
  }
  return true;
}
