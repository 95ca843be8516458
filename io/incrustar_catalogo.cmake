# SPDX-License-Identifier: MIT
# Writes a compiled catalogue (.mo) as a C++ array, so that each Windows module carries
# its own translations:  cmake -DENTRADA=es.mo -DSALIDA=catalogo_es.cpp -DNOMBRE=catalogo_es -P this
file(READ ${ENTRADA} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," cuerpo "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" cuerpo "${cuerpo}")
file(WRITE ${SALIDA} "// Made at build time from the catalogue; not to be edited.\n#include <cstdint>\n"
  "extern const unsigned char ${NOMBRE}[] = {\n${cuerpo}0};\n"
  "extern const uint32_t ${NOMBRE}_largo = ${bytes};\n")
