// SPDX-License-Identifier: MIT
// Helpers of the board tests: each test program gets a board file of its own, the trace
// as text, and child processes (the board tool, helpers) with their output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tablero.h"

// The board file this test program uses (IO_SIM_FILE, set by the tests' main before
// anything attaches; removed at exit).
const char* ruta_tablero_prueba();

// The accesses after `desde`, as "W890:7 W888:255 R889:120" (decimal values).
std::string traza_texto(uint32_t desde = 0);
std::vector<AccesoPuerto> traza_desde(uint32_t desde = 0);

// Power-on board with the crane model off, run compression off (tests of it switch it
// on) and an empty trace.
void tablero_para_prueba();

// A child process: argv[0] is the program's path. `entorno` entries "NAME=value" are
// added, entries "NAME" alone are removed from this process's environment.
struct Proceso {
  int pid;
  int salida;  // read end of its standard output
};
// `con_errores`: its standard error goes to the same pipe.
Proceso lanzar(const std::vector<std::string>& args, const std::vector<std::string>& entorno = {},
               bool con_errores = false);
struct Resultado {
  int codigo;  // exit status; -1 when it did not exit normally
  std::string salida;
  int senal = 0;  // the signal that ended it, 0 when none
};
Resultado esperar(Proceso p);
Resultado correr(const std::vector<std::string>& args, const std::vector<std::string>& entorno = {},
                 bool con_errores = false);
// The same with standard error in `salida` too.
Proceso lanzar_todo(const std::vector<std::string>& args,
                    const std::vector<std::string>& entorno = {});
Resultado correr_todo(const std::vector<std::string>& args,
                      const std::vector<std::string>& entorno = {});

// The bytes of a file ("" when it cannot be read) and whether it exists.
std::string contenido(const std::string& ruta);
bool existe(const std::string& ruta);

// A fresh, empty temporary folder (removed with its files at exit).
std::string carpeta_temporal();
