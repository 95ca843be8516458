// SPDX-License-Identifier: MIT
// Running the corregir command from a test: a scenario text written to a fresh folder,
// the command run there, its results read back.
#pragma once

#include <string>
#include <vector>

struct Salida {
  int codigo = -1;      // exit status of corregir
  std::string texto;    // its standard output and error
  std::string carpeta;  // the test's folder (scenario, output folder "out")
};

// A fresh folder of the test's own under the build tree.
std::string carpeta_nueva(const std::string& nombre);
void escribir(const std::string& ruta, const std::string& texto);
std::string leer(const std::string& ruta);
// Runs `corregir ARGS` in `carpeta` (shell words, already quoted), bounded by `segundos`,
// after the words `antes` (such as a setpriv that makes it an ordinary user).
Salida correr_corregir(const std::string& carpeta, const std::string& args, int segundos = 120,
                       const std::string& antes = "");
// Lines of out/NAME/resultado.tsv: "name\ttype\t1|0\tevidence\tpoints\tvisible".
std::vector<std::vector<std::string>> resultados(const std::string& carpeta_salida,
                                                 const std::string& nombre);
