// SPDX-License-Identifier: MIT
#include "clase.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "entrega.h"
#include "informe.h"
#include "presupuesto.h"
#include "proceso.h"
#include "traduccion.h"

namespace fs = std::filesystem;

namespace {

// Runs every submission of a class folder in worker processes, a bounded number at once, and
// gathers their verdicts into one CSV table, one CSV of marks and one HTML page. Data passes
// through the disk: each submission has a result folder in OUT, and the tables are rebuilt from
// whatever those folders hold, not from the scheduler's memory. The scheduler checks the disk
// budget first, then loops over starting, cancelling, reaping and timing out workers, rewriting
// the tables as each one ends. This flag is the one state shared with the cancelling call, and the
// loop polls it.
volatile sig_atomic_t cancelada = 0;

// One row of the tables. The scheduling loop also builds one with only `codigo` set, to get the
// verdict's word for the console. The initial -1 reads as ERROR, so a row whose code was not
// filled in cannot pass.
struct Fila {
  std::string nombre;   // the student
  std::string carpeta;  // its folder in OUT
  int32_t codigo = -1;  // the worker's exit status
  std::vector<LineaResultado> resultados;
};

// Quotes a field only when it holds a comma, a quote or a newline, and doubles the quotes inside:
// a"b,c becomes "a""b,c". The test is made on the text sin_control returns, which is also what
// gets written.
std::string csv(const std::string& texto) {
  std::string s = sin_control(texto);
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string o = "\"";
  for (char c : s) o += c == '"' ? std::string("\"\"") : std::string(1, c);
  return o + "\"";
}

// Percent-encodes a folder name for an href, byte by byte: "Ana B" gives Ana%20B, and a UTF-8 á
// gives %C3%A1. The loop variable is unsigned because isalnum is undefined for negative values and
// a sign-extended byte would print more than two digits.
std::string enlace(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
      o += char(c);
    else {
      char t[4];
      std::snprintf(t, sizeof t, "%%%02X", c);
      o += t;
    }
  }
  return o;
}

std::string veredicto(const Fila& f) {
  if (f.codigo == FILA_PASA) return "PASS";
  if (f.codigo == FILA_FALLA) return "FAIL";
  if (f.codigo == FILA_SIN_JUZGAR) return "NOT JUDGED";
  return "ERROR";
}

// Prints points without trailing zeros: 3.0 gives "3" and 2.50 gives "2.5". %g keeps six
// significant digits.
std::string numero(double x) {
  char t[32];
  std::snprintf(t, sizeof t, "%g", x);
  return t;
}

// Every finished run in OUT, this run's and earlier ones': a re-run of some students
// replaces their rows and keeps the others.
std::vector<Fila> filas_de(const std::string& salida) {
  std::vector<Fila> filas;
  std::error_code ec;
  for (fs::directory_iterator it(salida, ec), fin; !ec && it != fin; it.increment(ec)) {
    // Errors of a single entry go to a variable of their own: stored in `ec`, they would end the
    // loop and drop the folders after it.
    std::error_code e2;
    if (!it->is_directory(e2) || it->is_symlink(e2)) continue;
    Fila f;
    f.carpeta = it->path().filename().string();
    if (!corrida_leer_fila(it->path().string(), &f.nombre, &f.codigo)) continue;
    // The result is not checked: a run that has its row but no readable results stays in the
    // table, with "-" in its columns.
    corrida_leer_resultado(it->path().string() + "/resultado.tsv", &f.resultados);
    filas.push_back(f);
  }
  // Directory order is unspecified, so sorting by student keeps the tables stable between
  // rewrites.
  std::sort(filas.begin(), filas.end(),
            [](const Fila& a, const Fila& b) { return a.nombre < b.nombre; });
  return filas;
}

// Rebuilds all three files from scratch on each call, so it can be called at any moment of the
// class run. True only when all three were written.
bool escribir_tablas(const Escenario& e, const std::string& salida) {
  std::vector<Fila> filas = filas_de(salida);
  std::vector<std::string> columnas = {_("the program runs")};
  for (const Expectativa& x : e.expectativas) columnas.push_back(x.nombre);
  std::string c = "alumno,veredicto";
  for (const std::string& n : columnas) c += "," + csv(n);
  c += ",puntos,maximo,linea\n";
  std::string notas = "alumno,puntos,maximo,nota\n";
  std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                  xml_escapar(e.titulo.empty() ? e.archivo : e.titulo) +
                  "</"
                  "title>\n<style>body{font-family:sans-serif}table{border-collapse:collapse}td,th{"
                  "border:1px solid #999;"
                  "padding:3px "
                  "6px}.p{background:#bfe8c0}.f{background:#f4b6b6}.n{background:#ddd}td.f,td.p,td."
                  "n{text-align:center}</style></head><body>\n";
  h += "<h1>" + xml_escapar(e.titulo.empty() ? e.archivo : e.titulo) +
       "</h1>\n<table>\n<tr><th>alumno</th><th>veredicto</th>";
  for (const std::string& n : columnas) h += "<th>" + xml_escapar(n) + "</th>";
  h += "<th>puntos</th><th>linea de tiempo</th></tr>\n";
  int32_t aprobados = 0, sin_juzgar = 0;
  double maximo = 0;  // what a run may earn: the mark's scale of a row with no results
  for (const Expectativa& x : e.expectativas) maximo += x.puntos;
  for (const Fila& f : filas) {
    std::string v = veredicto(f);
    aprobados += f.codigo == FILA_PASA;
    // Only an interrupted run counts as not judged. An ERROR row is treated as judged here and
    // takes the same red cell as a FAIL.
    bool juzgada = f.codigo != FILA_SIN_JUZGAR;
    sin_juzgar += !juzgada;
    c += csv(f.nombre) + "," + v;
    std::string carpeta = enlace(f.carpeta);
    h += "<tr><td><a href=\"" + carpeta + "/veredicto.txt\">" + xml_escapar(f.nombre) +
         "</a></td><td class=\"" +
         (f.codigo == FILA_PASA ? "p"
          : juzgada             ? "f"
                                : "n") +
         "\">" + v + "</td>";
    double ganados = 0, total = 0;
    for (const LineaResultado& r : f.resultados) {
      total += r.puntos;
      if (r.paso) ganados += r.puntos;
    }
    for (size_t k = 0; k < columnas.size(); ++k) {
      // By name: a table kept from an earlier run may have its results in another order.
      const LineaResultado* r = nullptr;
      // The first column is also matched by type, so its translated heading need not equal the
      // name stored with the result. A row with no match, such as one kept from a scenario with
      // other expectations, shows "-".
      for (const LineaResultado& x : f.resultados)
        if (x.nombre == columnas[k] || (k == 0 && x.tipo == "programa")) {
          r = &x;
          break;
        }
      if (!juzgada) r = nullptr;  // nothing of it was judged
      c += std::string(",") + (r ? (r->paso ? "PASS" : "FAIL") : "-");
      if (r)
        h += std::string("<td class=\"") + (r->paso ? "p" : "f") + "\" title=\"" +
             xml_escapar(r->evidencia) + "\">" + (r->paso ? "PASS" : "FAIL") + "</td>";
      else
        h += "<td>-</td>";
    }
    if (!juzgada) {
      // No mark, never a 0: a teacher importing notas.csv must not grade a run nobody judged.
      c += ",," + numero(maximo) + "," + csv(f.carpeta + "/linea.png") + "\n";
      notas += csv(f.nombre) + ",," + numero(maximo) + ",\n";
      h += "<td>- / " + numero(maximo) + "</td><td><a href=\"" + carpeta + "/veredicto.txt\">" +
           xml_escapar(_("why")) + "</a></td></tr>\n";
      continue;
    }
    c += "," + numero(ganados) + "," + numero(total) + "," + csv(f.carpeta + "/linea.png") + "\n";
    char nota[32];
    // The mark is on a scale of 10, over the points listed in the row's own results: 3 of 4 gives
    // 7.50. With nothing to earn it is 0.00, which avoids a division by zero.
    std::snprintf(nota, sizeof nota, "%.2f", total > 0 ? 10.0 * ganados / total : 0.0);
    notas += csv(f.nombre) + "," + numero(ganados) + "," + numero(total) + "," + nota + "\n";
    h += "<td>" + numero(ganados) + " / " + numero(total) + "</td><td><a href=\"" + carpeta +
         "/linea.png\">PNG</a> <a href=\"" + carpeta + "/linea.svg\">SVG</a> <a href=\"" + carpeta +
         "/junit.xml\">JUnit</a></td></tr>\n";
  }
  // Both figures count every row found in OUT, earlier runs included, unlike the counters of
  // clase_hacer, which cover this run only.
  h += "</table>\n<p>" + std::to_string(aprobados) + " / " + std::to_string(filas.size()) + " PASS";
  if (sin_juzgar)
    h += ", " + std::to_string(sin_juzgar) + " " + xml_escapar(_("not judged (interrupted)"));
  h += "</p>\n</body></html>\n";
  bool bien = escribir_archivo(salida + "/clase.csv", c);
  // The write comes before `&& bien` so that a failed table does not stop the next one from being
  // tried.
  bien = escribir_archivo(salida + "/notas.csv", notas) && bien;
  return escribir_archivo(salida + "/clase.html", h) && bien;
}

}  // namespace

// Does nothing but set the flag, which a signal handler may do; the stopping itself happens in the
// loop of clase_hacer.
void clase_cancelar() { cancelada = 1; }

// Returns 0 when all passed, 1 when some failed, 2 when the disk budget refuses the class, 3 on
// errors and 130 when cancelled.
int32_t clase_hacer(const Escenario& e, const std::string& carpeta, const std::string& salida,
                    int32_t trabajos, const Opciones& o) {
  std::vector<Entrega> entregas;
  std::error_code ec;
  fs::path propia = fs::weakly_canonical(salida, ec);
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n.empty() || n[0] == '.' || !it->is_directory(ec) || it->is_symlink(ec)) continue;
    if (fs::weakly_canonical(it->path(), ec) == propia)
      continue;  // our own output inside the class folder
    entregas.push_back(entrega_de_carpeta(it->path().string(), n, e.comando));
  }
  // Each increment overwrites `ec`, so an error left here is from the listing itself. A class
  // listed only in part is refused before anything runs.
  if (ec) {
    std::fprintf(stderr, "corregir: %s: %s\n", carpeta.c_str(), ec.message().c_str());
    return 3;
  }
  std::sort(entregas.begin(), entregas.end(),
            [](const Entrega& a, const Entrega& b) { return a.nombre < b.nombre; });
  // What the whole class may write, against what OUT's disk holds. A submission is copied
  // up to COPIA_BYTES_MAXIMO and refused beyond it (that student's FAIL): one student's
  // huge or sparse file must not stop the class.
  std::vector<int64_t> tamanos;
  for (const Entrega& en : entregas) {
    int64_t b = 0;
    std::error_code e2;
    // The walk stops once the sum passes the cap, and the total is then cut to it, so a huge tree
    // is not walked to its end. Sizes are apparent ones: a sparse file counts in full.
    for (fs::recursive_directory_iterator it(en.origen, e2), fin;
         !e2 && it != fin && b <= int64_t(COPIA_BYTES_MAXIMO); it.increment(e2)) {
      std::error_code e3;
      if (it->is_regular_file(e3)) b += int64_t(it->file_size(e3));
    }
    tamanos.push_back(std::min<int64_t>(b, int64_t(COPIA_BYTES_MAXIMO)));
  }
  // No more places than submissions, and at least one for an empty class: 8 jobs for 3 submissions
  // ask the budget for 3.
  int32_t pedidos = std::min<int32_t>(trabajos, std::max<int32_t>(1, int32_t(entregas.size())));
  Presupuesto p = presupuesto_clase(salida, e.limites, tamanos, pedidos);
  if (!p.problema.empty()) {
    std::fprintf(stderr, "corregir: %s: %s\n%s\n", salida.c_str(), p.problema.c_str(),
                 _("nothing was run"));
    return 2;
  }
  if (p.a_la_vez < pedidos)
    std::fprintf(stderr, "corregir: %d %s %d: %s\n", p.a_la_vez, _("runs at once, not"), pedidos,
                 _("the disk of the output folder holds no more outputs in flight"));
  trabajos = std::min(trabajos, p.a_la_vez);
  // The reserve is taken before any worker can fill the disk. It is given back by the first table
  // that fails, or at the end.
  presupuesto_reservar(salida);
  // A table that finds the disk full gets the reserve kept for it.
  auto tablas = [&]() {
    if (escribir_tablas(e, salida)) return true;
    presupuesto_liberar(salida);
    return escribir_tablas(e, salida);
  };
  Opciones callado = o;
  callado.mostrar = false;
  callado.a_la_vez = std::min<int32_t>(trabajos, int32_t(entregas.size()));
  callado.carpeta_guardada = p.carpeta_guardada;
  callado.recortar = true;

  // A worker is bounded too: its scenario, the compile and the stops, with room to spare.
  const int64_t limite_ms = e.duracion_ns / 1000000 + 120000;
  std::map<pid_t, std::pair<size_t, int64_t>> en_marcha;  // pid -> (submission, start ms)
  // A steady clock, so that a change of the system's time cannot make a worker look overdue.
  auto ahora_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  size_t siguiente = 0;
  bool avisado = false, escrito = true;
  int32_t errores = 0, suspensos = 0, sin_juzgar = 0;  // of this run's submissions
  // A run that ended without its row (its worker killed): an ERROR row of its own.
  auto sin_fila = [&](const Entrega& en) {
    std::string carpeta = salida + "/" + entrega_carpeta_resultado(en.nombre);
    std::string n;
    int32_t c;
    std::error_code e2;
    fs::create_directories(carpeta, e2);
    if (!corrida_leer_fila(carpeta, &n, &c)) corrida_escribir_fila(carpeta, en.nombre, FILA_ERROR);
  };
  // Ends only when nothing is left to start and every started worker has been reaped, also after a
  // cancellation.
  while (siguiente < entregas.size() || !en_marcha.empty()) {
    while (!cancelada && siguiente < entregas.size() && int32_t(en_marcha.size()) < trabajos) {
      pid_t pid = corrida_en_trabajador(e, entregas[siguiente], salida, callado);
      if (pid < 0) {
        std::fprintf(stderr, "corregir: %s\n", _("cannot start a worker process"));
        ++errores;
      } else {
        en_marcha[pid] = {siguiente, ahora_ms()};
      }
      // Advances even when the worker could not be started: that submission counts as an error and
      // is not tried again.
      ++siguiente;
    }
    if (cancelada && !avisado) {
      // Done once: SIGTERM is sent a single time, and the loop goes on reaping the workers as they
      // end.
      avisado = true;
      for (auto& [pid, x] : en_marcha) kill(pid, SIGTERM);
      // Those not started yet get a row too: not judged, with the reason.
      for (; siguiente < entregas.size(); ++siguiente) {
        const Entrega& en = entregas[siguiente];
        std::string carpeta = salida + "/" + entrega_carpeta_resultado(en.nombre);
        std::error_code e2;
        // Results of an earlier run are removed first, or the tables would show them beside a row
        // that says not judged.
        fs::remove_all(carpeta, e2);
        fs::create_directories(carpeta, e2);
        escribir_archivo(
            carpeta + "/veredicto.txt",
            sin_control(std::string(_("submission: ")) + en.nombre + "\n") +
                _("verdict: not judged (the class run was interrupted before it started)") + "\n");
        corrida_escribir_fila(carpeta, en.nombre, FILA_SIN_JUZGAR);
        ++sin_juzgar;
      }
      escrito = tablas();
    }
    int st;
    pid_t p = waitpid(-1, &st, WNOHANG);
    if (p > 0) {
      auto it = en_marcha.find(p);
      if (it != en_marcha.end()) {
        const Entrega& en = entregas[it->second.first];
        Fila f;
        // A worker ended by a signal, the SIGKILL of the time limit included, has no exit status
        // and becomes an ERROR.
        f.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : FILA_ERROR;
        if (f.codigo != FILA_PASA && f.codigo != FILA_FALLA && f.codigo != FILA_SIN_JUZGAR) {
          sin_fila(en);
          f.codigo = FILA_ERROR;
          ++errores;
        }
        suspensos += f.codigo == FILA_FALLA;
        sin_juzgar += f.codigo == FILA_SIN_JUZGAR;
        std::printf("%s: %s\n", sin_control(en.nombre).c_str(), veredicto(f).c_str());
        std::fflush(stdout);
        en_marcha.erase(it);
        // As runs finish: a checker killed later leaves the table of the runs done so far.
        escrito = tablas();
      }
      // Skips the sleep, so workers that ended together are collected one after another and their
      // places refilled at once.
      continue;
    }
    int64_t t = ahora_ms();
    for (auto& [pid, x] : en_marcha)
      if (t - x.second > limite_ms) kill(pid, SIGKILL);
    // A finished worker's place is given to the next one at once, not a turn later.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  proceso_barrer_descendientes();
  // The table is written first and `escrito` tested after, so this last write happens even if the
  // previous one failed.
  escrito = tablas() && escrito;
  presupuesto_liberar(salida);
  bool todos = errores == 0 && suspensos == 0;
  if (!escrito) {
    std::fprintf(stderr, "corregir: %s\n", _("the class table could not be written"));
    return 3;
  }
  std::printf("%s %s/clase.html, %s/clase.csv\n", _("class table:"), salida.c_str(),
              salida.c_str());
  if (sin_juzgar) std::printf("%d %s\n", sin_juzgar, _("not judged (interrupted)"));
  // Cancellation outranks the other results, and errors outrank failed submissions.
  if (cancelada) return 130;
  return errores ? 3 : todos ? 0 : 1;
}
