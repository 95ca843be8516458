// SPDX-License-Identifier: MIT
// The results of one run as a text verdict and as JUnit XML.
#pragma once

#include <string>
#include <vector>

#include "expectativas.h"

std::string informe_texto(const std::string& alumno, const Escenario& e, const Registro& r,
                          const std::vector<Resultado>& v);
std::string informe_junit(const std::string& alumno, const Escenario& e, const Registro& r,
                          const std::vector<Resultado>& v);
std::string xml_escapar(const std::string& s);
// `s` with every control character shown escaped (ESC as \x1b, a C1 control as \u009b),
// line ends kept: what a program or a compiler printed can never move a terminal's cursor.
std::string sin_control(const std::string& s);
// Writes a file of ours; false with a message on standard error when it cannot.
bool escribir_archivo(const std::string& ruta, const std::string& texto);
// SHA-256 of a file's bytes, in hex; "" when it cannot be read.
std::string informe_huella(const std::string& ruta);
// One line that records what judged a run: the checker's version, the scenario's hash, the
// date (UTC) and the machine's load.
std::string informe_registro(const Escenario& e);
// The student's own report: the results the teacher shows (visible), with no path of the
// teacher's (`ocultar`: paths replaced by "...").
std::string informe_alumno(const std::string& alumno, const Escenario& e, const Registro& r,
                           const std::vector<Resultado>& v,
                           const std::vector<std::string>& ocultar);
