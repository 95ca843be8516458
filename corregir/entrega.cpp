// SPDX-License-Identifier: MIT
#include "entrega.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "traduccion.h"

#ifndef CORREGIR_FUENTES
#define CORREGIR_FUENTES ""
#endif
#ifndef CORREGIR_SANITIZAR
#define CORREGIR_SANITIZAR ""
#endif

namespace fs = std::filesystem;

namespace {

// The length test comes first because s.size() - n would wrap around for a name shorter than the
// ending. For "main.py" and ".py" it compares the 3 characters from position 4.
bool termina(const std::string& s, const char* fin) {
  size_t n = std::char_traits<char>::length(fin);
  return s.size() >= n && s.compare(s.size() - n, n, fin) == 0;
}

// umask has no form that only reads: it returns the old mask while setting a new one. Until the
// second call puts it back, the whole process creates files with mask 0.
mode_t mascara_actual() {
  mode_t m = umask(0);  // read, and put back (before the run's threads start)
  umask(m);
  return m;
}

// Copies one level of the tree and calls itself for each subfolder. The two counters are shared by
// pointer through all levels, so the limits hold for the whole submission and not per folder. The
// caller passes an empty `error`: the recursion uses that to tell whether a deeper level has
// already explained the failure.
bool copiar_arbol(const fs::path& de, const fs::path& a, uintmax_t* bytes, int32_t* entradas,
                  std::string* error) {
  std::error_code ec;
  for (fs::directory_iterator it(de, ec), fin; !ec && it != fin; it.increment(ec)) {
    // Counted before the kind is known, so folders and skipped links use up the limit too: entry
    // 5000 passes and entry 5001 is refused.
    if (++*entradas > COPIA_ENTRADAS_MAXIMO) {
      *error = _("the submission has more than 5000 files");
      return false;
    }
    // symlink_status describes the link itself, so a link to a file or folder matches neither
    // branch below and is not followed.
    fs::file_status st = it->symlink_status(ec);
    // Leaves at once: the loop's increment(ec) would overwrite this error, and an incomplete copy
    // would be reported as done.
    if (ec) break;
    fs::path destino = a / it->path().filename();
    if (fs::is_directory(st)) {
      fs::create_directory(destino, ec);
      if (ec || !copiar_arbol(it->path(), destino, bytes, entradas, error)) {
        // A deeper level's message names the exact path, so it is kept; only a failed
        // create_directory still needs one here.
        if (error->empty()) *error = ec.message();
        return false;
      }
    } else if (fs::is_regular_file(st)) {
      // Links and special files are left out: a link could point anywhere.
      *bytes += it->file_size(ec);
      // Tested before the copy, so the file that passes the limit is not written. A total of
      // exactly 64 MiB is accepted.
      if (*bytes > COPIA_BYTES_MAXIMO) {
        *error = _("the submission is larger than 64 MiB");
        return false;
      }
      fs::copy_file(it->path(), destino, ec);
      if (ec) {
        *error = it->path().string() + ": " + ec.message();
        return false;
      }
      // Its permission bits under the teacher's umask: no set-id bit comes along.
      fs::permissions(destino,
                      fs::status(it->path()).permissions() & fs::perms(0777 & ~mascara_actual()),
                      ec);
    }
  }
  if (ec) {
    *error = de.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Status 0 means that pkg-config ran and knows the package. Without pkg-config the shell returns
// another status, so both cases give the same answer.
bool hay_pkg_config() {
  return std::system("pkg-config --exists primitivas_talda >/dev/null 2>&1") == 0;
}

// `que` goes into the shell line unquoted, so one string can carry several options, as "--cflags
// --libs" does. The output keeps its final newline, and the result is empty when the command
// cannot be started.
std::string pkg_config(const char* que) {
  std::string orden = std::string("pkg-config ") + que + " primitivas_talda 2>/dev/null";
  FILE* p = popen(orden.c_str(), "r");
  if (!p) return "";
  std::string s;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) s.append(buf, n);
  pclose(p);
  return s;
}

}  // namespace

// The closing nullptr is what ends the loop in entrega_carpeta_resultado, so new names go before
// it.
const char* const ARCHIVOS_PROPIOS[] = {"clase.html", "clase.csv", "notas.csv", ".corregir",
                                        nullptr};

// Names that already end in ".alumno" are lengthened too, which keeps results apart: "clase.csv"
// becomes "clase.csv.alumno", and a folder really called "clase.csv.alumno" becomes
// "clase.csv.alumno.alumno".
std::string entrega_carpeta_resultado(const std::string& nombre) {
  const std::string sufijo = ".alumno";
  bool propio = false;
  for (const char* const* a = ARCHIVOS_PROPIOS; *a; ++a) propio = propio || nombre == *a;
  bool con_sufijo = nombre.size() >= sufijo.size() &&
                    nombre.compare(nombre.size() - sufijo.size(), sufijo.size(), sufijo) == 0;
  return propio || con_sufijo || nombre.empty() || nombre[0] == '.' ? nombre + sufijo : nombre;
}

// Linux keeps a link to the running executable here, so the answer does not depend on the current
// folder or on how the command was typed. If it cannot be read, the current folder is used.
std::string carpeta_propia() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : p.parent_path().string();
}

Entrega entrega_de_carpeta(const std::string& carpeta, const std::string& nombre,
                           const std::vector<std::string>& comando_escenario) {
  Entrega e;
  e.nombre = nombre;
  e.origen = carpeta;
  // The scenario's command wins before the folder is even looked at, so fuentes_c stays empty.
  if (!comando_escenario.empty()) {
    e.comando = comando_escenario;
    return e;
  }
  std::vector<std::string> c, py, ejecutables;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    fs::file_status st = it->symlink_status(ec);
    if (ec || !fs::is_regular_file(st)) continue;
    std::string n = it->path().filename().string();
    if (termina(n, ".c"))
      c.push_back(n);
    else if (termina(n, ".py"))
      py.push_back(n);
    else if ((st.permissions() & fs::perms::owner_exec) != fs::perms::none)
      ejecutables.push_back(n);
  }
  // A directory iterator gives names in no fixed order; sorting makes the compile command the same
  // on each run.
  std::sort(c.begin(), c.end());
  if (ec)
    e.problema = carpeta + ": " + ec.message();
  else if (!c.empty()) {
    e.fuentes_c = c;
    e.comando = {"./programa"};
  } else if (std::find(py.begin(), py.end(), "main.py") != py.end()) {
    e.comando = {"python3", "main.py"};
  } else if (py.size() == 1) {
    e.comando = {"python3", py[0]};
  } else if (py.size() > 1) {
    e.problema = _("several .py files and no main.py: which one is the program?");
  } else if (ejecutables.size() == 1) {
    e.comando = {"./" + ejecutables[0]};
  } else if (ejecutables.size() > 1) {
    e.problema = _("several executable files: which one is the program?");
  } else {
    e.problema = _("no program found (expected .c sources, a .py file or one executable file)");
  }
  return e;
}

Entrega entrega_de_comando(const std::vector<std::string>& comando) {
  Entrega e;
  for (size_t i = 0; i < comando.size(); ++i) {
    std::string w = comando[i];
    struct stat st;
    bool archivo = !w.empty() && w[0] != '/' && w[0] != '-' && stat(w.c_str(), &st) == 0 &&
                   S_ISREG(st.st_mode);
    if (archivo) {
      e.archivos.push_back(w);
      // entrega_copiar puts each named file at the top of the run's folder, so its path is
      // dropped: "src/grua.py" is copied from there but run as "./grua.py".
      w = "./" + fs::path(w).filename().string();
    }
    e.comando.push_back(w);
  }
  // A lone C source is compiled as in class mode; a Python file runs under python3.
  if (e.comando.size() >= 1 && e.archivos.size() >= 1 && termina(e.comando[0], ".c")) {
    for (const std::string& a : e.archivos)
      if (termina(a, ".c")) e.fuentes_c.push_back(fs::path(a).filename().string());
    e.comando = {"./programa"};
  } else if (!e.comando.empty() && termina(e.comando[0], ".py")) {
    e.comando.insert(e.comando.begin(), "python3");
  }
  // Named after the program: its path when given one, else the file an interpreter runs.
  std::string primero = comando.empty() ? "programa" : comando[0];
  // For "python3 src/grua.py" the first word has no slash and a file was found, so the name comes
  // out as "grua.py" and not "python3".
  if (primero.find('/') == std::string::npos && !e.archivos.empty()) primero = e.archivos[0];
  e.nombre = fs::path(primero).filename().string();
  if (e.nombre.empty() || e.nombre == "." || e.nombre == "..") e.nombre = "programa";
  return e;
}

bool entrega_copiar(const Entrega& e, const std::string& destino, std::string* error) {
  std::error_code ec;
  fs::remove_all(destino, ec);
  fs::create_directories(destino, ec);
  if (ec) {
    *error = destino + ": " + ec.message();
    return false;
  }
  uintmax_t bytes = 0;
  int32_t entradas = 0;
  // A folder submission has `origen` and is copied as a tree, with both counters starting at zero;
  // a command has only its list of files.
  if (!e.origen.empty()) return copiar_arbol(e.origen, destino, &bytes, &entradas, error);
  for (const std::string& a : e.archivos) {
    fs::path d = fs::path(destino) / fs::path(a).filename();
    fs::copy_file(a, d, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      *error = a + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// Returns one argument per element, not a shell line. File names are bare and the output is
// "programa", so it has to run inside the copied folder. Sources come before the library flags
// because a linker may resolve libraries from left to right.
std::vector<std::string> entrega_orden_compilar(const Entrega& e) {
  std::vector<std::string> o = {"cc", "-O2", "-o", "programa"};
  // A sanitizer build's library can only be loaded by a program built the same way.
  if (*CORREGIR_SANITIZAR) o.push_back(std::string("-fsanitize=") + CORREGIR_SANITIZAR);
  for (const std::string& f : e.fuentes_c) o.push_back(f);
  std::string propia = carpeta_propia();
  // A library beside this program takes precedence over an installed one. The build tree's flags
  // are also the fallback when pkg-config does not know the package.
  if (access((propia + "/libprimitivas_talda.so").c_str(), F_OK) != 0 && hay_pkg_config()) {
    std::string banderas = pkg_config("--cflags --libs");
    size_t i = 0;
    while (i < banderas.size()) {
      // Splits at blanks and drops empty pieces: "-I/x  -ly\n" gives "-I/x" and "-ly", with
      // nothing for the double space or the final newline.
      size_t j = banderas.find_first_of(" \t\n", i);
      if (j == std::string::npos) j = banderas.size();
      if (j > i) o.push_back(banderas.substr(i, j - i));
      i = j + 1;
    }
  } else {
    o.push_back(std::string("-I") + CORREGIR_FUENTES + "/primitivas/include");
    o.push_back("-L" + propia);
    // -L serves only the link step; the rpath is stored in the program so that the loader finds
    // the library when it runs.
    o.push_back("-Wl,-rpath," + propia);
    o.push_back("-lprimitivas_talda");
  }
  return o;
}

// Gives NAME=value entries, or none when the library is not beside this program.
std::vector<std::string> entrega_entorno() {
  std::vector<std::string> v;
  std::string propia = carpeta_propia();
  if (access((propia + "/libprimitivas_talda.so.1").c_str(), F_OK) == 0) {
    const char* ld = std::getenv("LD_LIBRARY_PATH");
    // This folder goes first so that its library is found before others. The colon is added only
    // when there is an old value, since the loader reads an empty entry as the current folder.
    v.push_back("LD_LIBRARY_PATH=" + propia + (ld && *ld ? ":" + std::string(ld) : ""));
    // The Python package finds the library by this from any folder, installed or not.
    v.push_back("PRIMITIVAS_TALDA_LIB=" + propia + "/libprimitivas_talda.so.1");
    std::string paquete = std::string(CORREGIR_FUENTES) + "/python";
    if (*CORREGIR_FUENTES && access(paquete.c_str(), F_OK) == 0) {
      const char* pp = std::getenv("PYTHONPATH");
      v.push_back("PYTHONPATH=" + paquete + (pp && *pp ? ":" + std::string(pp) : ""));
    }
  }
  return v;
}
