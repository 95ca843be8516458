// SPDX-License-Identifier: MIT
#include "apoyo_corregir.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Helpers for tests that run a command-line program in a scratch folder and examine what it
// leaves. carpeta_nueva deletes a folder of that name with its contents before creating it, so it
// must come before any escribir into it. correr_corregir then runs the program there, and
// resultados reads its table back through leer.
std::string carpeta_nueva(const std::string& nombre) {
  fs::path p = fs::path(CARPETA_PRUEBAS) / nombre;
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

void escribir(const std::string& ruta, const std::string& texto) {
  std::ofstream f(ruta, std::ios::binary);
  f << texto;
}

// A file that cannot be opened gives an empty string, just like an empty file, so resultados then
// returns no rows.
std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Output and errors arrive mixed in texto. At the time limit timeout sends a termination signal,
// and a kill 5 seconds later; args and antes are split into words by the shell.
Salida correr_corregir(const std::string& carpeta, const std::string& args, int segundos,
                       const std::string& antes) {
  Salida s;
  s.carpeta = carpeta;
  std::string orden = "cd '" + carpeta + "' && timeout -k 5 " + std::to_string(segundos) + " " +
                      antes + " '" CORREGIR "' " + args + " 2>&1";
  FILE* p = popen(orden.c_str(), "r");
  if (!p) return s;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) s.texto.append(buf, n);
  int st = pclose(p);
  s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

std::vector<std::vector<std::string>> resultados(const std::string& carpeta_salida,
                                                 const std::string& nombre) {
  std::vector<std::vector<std::string>> v;
  std::istringstream f(leer(carpeta_salida + "/" + nombre + "/resultado.tsv"));
  std::string linea;
  while (std::getline(f, linea)) {
    std::vector<std::string> campos;
    size_t i = 0, j;
    while ((j = linea.find('\t', i)) != std::string::npos) {
      campos.push_back(linea.substr(i, j - i));
      i = j + 1;
    }
    // The last field has no tab after it. Empty fields are kept: "a", tab, tab, "b" gives three.
    campos.push_back(linea.substr(i));
    v.push_back(campos);
  }
  return v;
}
