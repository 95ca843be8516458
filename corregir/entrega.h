// SPDX-License-Identifier: MIT
// What a submission is and what of it is run: the rule for a student's folder, the copy
// into a fresh folder of its own, and the compile of C sources against primitivas_talda.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a submission may bring into its run: beyond either it is refused, that student's FAIL.
constexpr uint64_t COPIA_BYTES_MAXIMO = 64u << 20;
constexpr int32_t COPIA_ENTRADAS_MAXIMO = 5000;

struct Entrega {
  std::string nombre;                  // the student (folder name) or the program's name
  std::string origen;                  // folder copied whole; empty in single mode
  std::vector<std::string> archivos;   // single mode: files named on the command line, copied
  std::vector<std::string> comando;    // run in the copy
  std::vector<std::string> fuentes_c;  // compiled into ./programa first
  std::string problema;                // why nothing can be run
};

// The rule for a student's folder, first that applies: the scenario's programa.comando if
// it has one; else every *.c at the top compiled together into ./programa; else main.py, or
// the only *.py, run with python3; else the only executable file.
Entrega entrega_de_carpeta(const std::string& carpeta, const std::string& nombre,
                           const std::vector<std::string>& comando_escenario);
// Single mode: the command as given; each word that names an existing file relative to
// here is copied into the run's folder and given as ./NAME.
Entrega entrega_de_comando(const std::vector<std::string>& comando);

// Copies the submission into `destino` (made fresh): regular files and folders only,
// at most 64 MiB and 5000 entries. False with `error` when it is too big or unreadable.
bool entrega_copiar(const Entrega& e, const std::string& destino, std::string* error);

// The compile command of the C sources: the installed pkg-config file of primitivas_talda
// if there is one, else the build tree's header and library beside this program.
std::vector<std::string> entrega_orden_compilar(const Entrega& e);
// Environment a submission needs to find libprimitivas_talda (and the Python package)
// when the runner runs from a build tree.
std::vector<std::string> entrega_entorno();
// The folder of OUT a submission's results go in: its name, unless that is one of the
// checker's own files (clase.html, clase.csv, notas.csv, .corregir), starts with a dot (the
// checker's temporary files do) or ends in ".alumno", which get ".alumno" added: no two
// submissions, no table and no temporary file ever share a name.
std::string entrega_carpeta_resultado(const std::string& nombre);
// The checker's own files in OUT.
extern const char* const ARCHIVOS_PROPIOS[];
// The folder of this program.
std::string carpeta_propia();
