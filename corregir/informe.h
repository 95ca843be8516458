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
// Writes a file of ours; false with a message on standard error when it cannot.
bool escribir_archivo(const std::string& ruta, const std::string& texto);
