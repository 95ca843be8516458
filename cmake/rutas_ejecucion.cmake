# SPDX-License-Identifier: MIT
# Run-time search paths (RUNPATH) of every program and shared library we build: $ORIGIN-based
# entries only, in the build tree as in an install, and never an empty entry (the loader
# reads one as the working directory, where anyone may have left a library).
#   - a shared library looks beside itself; a program beside itself and in the lib folder
#     beside its bin folder (where libio.so and libprimitivas_talda.so.1 are installed);
#   - the build tree carries the same path, plus the folder of each of our shared libraries
#     that a target links from another build folder, relative to $ORIGIN;
#   - a program or library in the shared folders of test programs and benchmarks (pruebas,
#     benchmarks) also looks in bin, relative to $ORIGIN: there are the shipped libraries
#     (libio.so, which the io binding loads from the loader's list when it is not beside
#     the program). Tests in folders of their own keep only what they link.
# The build tree is linked with that path (BUILD_WITH_INSTALL_RPATH): CMake's own build
# path, rewritten at install, always ends in an empty entry it keeps for the rewrite.
# A target that sets INSTALL_RPATH itself keeps its entries, after $ORIGIN.
file(RELATIVE_PATH ruzi_bin_a_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

function(ruzi_carpeta_salida objetivo resultado)
  get_target_property(tipo ${objetivo} TYPE)
  if(tipo STREQUAL "EXECUTABLE")
    get_target_property(c ${objetivo} RUNTIME_OUTPUT_DIRECTORY)
  else()
    get_target_property(c ${objetivo} LIBRARY_OUTPUT_DIRECTORY)
  endif()
  if(NOT c)
    get_target_property(c ${objetivo} BINARY_DIR)
  endif()
  set(${resultado} "${c}" PARENT_SCOPE)
endfunction()

function(ruzi_rutas_ejecucion carpeta)
  get_property(objetivos DIRECTORY ${carpeta} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS objetivos)
    get_target_property(tipo ${t} TYPE)
    if(NOT tipo MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    set(ruta "$ORIGIN")
    get_target_property(propia ${t} INSTALL_RPATH)
    if(propia)
      list(APPEND ruta ${propia})
    elseif(tipo STREQUAL "EXECUTABLE")
      list(APPEND ruta "$ORIGIN/${ruzi_bin_a_lib}")
    endif()
    ruzi_carpeta_salida(${t} aqui)
    if("${aqui}" STREQUAL "${RUZI_DIR_PRUEBAS}" OR "${aqui}" STREQUAL "${RUZI_DIR_BENCH}")
      file(RELATIVE_PATH rel ${aqui} ${RUZI_DIR_BIN})
      list(APPEND ruta "$ORIGIN/${rel}")
    endif()
    get_target_property(enlazadas ${t} LINK_LIBRARIES)
    foreach(e IN LISTS enlazadas)
      if(TARGET ${e})
        get_target_property(tipo_e ${e} TYPE)
        if(tipo_e STREQUAL "SHARED_LIBRARY")
          ruzi_carpeta_salida(${e} alla)
          if(NOT aqui MATCHES "\\$<" AND NOT alla MATCHES "\\$<")
            file(RELATIVE_PATH rel ${aqui} ${alla})
            if(rel)
              list(APPEND ruta "$ORIGIN/${rel}")
            endif()
          endif()
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES ruta)
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "${ruta}" BUILD_WITH_INSTALL_RPATH ON)
  endforeach()
  get_property(subcarpetas DIRECTORY ${carpeta} PROPERTY SUBDIRECTORIES)
  foreach(s IN LISTS subcarpetas)
    ruzi_rutas_ejecucion(${s})
  endforeach()
endfunction()
