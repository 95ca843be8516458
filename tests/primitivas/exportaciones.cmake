# SPDX-License-Identifier: MIT
# The library's dynamic symbol table holds the 29 primitives and nothing else, and it
# carries its SONAME.  cmake -DNM=... -DOBJDUMP=... -DBIBLIOTECA=... -DSONAME=... -P
set(esperados APAGA CONECTA CONECTADO_INT CONECTAR DESCONECTA DESCONECTAR EnviaOcteto
  EsperaOff EsperaOn M M1 M2 M3 M4 M_INT SALIDA SALIDA_INT SAW SAX SAY SAZ SA_INT SD SD_INT
  VE_INT VS_INT entrada leeanalogica segundos)

execute_process(COMMAND ${NM} -D --defined-only ${BIBLIOTECA}
  OUTPUT_VARIABLE salida RESULT_VARIABLE r)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "nm failed on ${BIBLIOTECA}")
endif()
string(REGEX MATCHALL "[^\n]+" lineas "${salida}")
set(hallados)
foreach(l IN LISTS lineas)
  string(REGEX REPLACE "^[0-9A-Fa-f]* *[A-Za-z] +" "" nombre "${l}")
  list(APPEND hallados "${nombre}")
endforeach()
list(SORT hallados)
list(SORT esperados)
if(NOT hallados STREQUAL esperados)
  set(sobran ${hallados})
  list(REMOVE_ITEM sobran ${esperados})
  set(faltan ${esperados})
  if(hallados)
    list(REMOVE_ITEM faltan ${hallados})
  endif()
  message(FATAL_ERROR "exports differ\n  extra: ${sobran}\n  missing: ${faltan}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${BIBLIOTECA} OUTPUT_VARIABLE cabecera)
if(NOT cabecera MATCHES "SONAME +${SONAME}\n")
  message(FATAL_ERROR "SONAME is not ${SONAME}")
endif()
message(STATUS "29 exports, SONAME ${SONAME}")
