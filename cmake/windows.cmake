# SPDX-License-Identifier: MIT
# The Windows side of the build (a cross build with cmake/mingw-i686.cmake), read before
# the folders when WIN32: what every shipped file of the kit has in common. Each folder's
# own Windows parts (a .def, a DllMain, a window subsystem) stay in its CMakeLists.txt.
#   - RUZI_SIN_DECORAR: the exports' names come from the .def files alone;
#   - LICENSE.txt and THIRD-PARTY-NOTICES.txt for the kit, and the LegalCopyright text;
#   - the icons, and ruzi_recursos(TARGET "description" [ICON]), which gives a target its
#     version resource and its icon.

# The exports' names come from the .def files alone: nothing else leaves a DLL.
set(RUZI_SIN_DECORAR -Wl,--exclude-all-symbols)

find_program(RUZI_DLLTOOL NAMES ${MINGW_TRIPLE}-dlltool i686-w64-mingw32-dlltool dlltool REQUIRED)
find_program(RUZI_OBJDUMP NAMES ${MINGW_TRIPLE}-objdump i686-w64-mingw32-objdump objdump REQUIRED)

# ---- The licence and the notices, for the kit (scripts/construir_windows.sh) ----
# LICENSE.txt is ours; THIRD-PARTY-NOTICES.txt gives the notice of each library linked
# into the files of the kit, and the LGPL's text that SDL's asks for.
include(${PROJECT_SOURCE_DIR}/cmake/licencias.cmake)
ruzi_licencia_propia(RUZI_COPYRIGHT licencia_dep5)
# The version resources' LegalCopyright, the installer's too (legal_copyright.txt).
set(RUZI_LEGAL_COPYRIGHT "Copyright (c) ${RUZI_COPYRIGHT}. MIT licence")
set(ruzi_licencias_kit ${CMAKE_BINARY_DIR}/licencias)
file(WRITE ${ruzi_licencias_kit}/legal_copyright.txt "${RUZI_LEGAL_COPYRIGHT}")
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${ruzi_licencias_kit}/LICENSE.txt COPYONLY)
set(avisos_kit cli11)
if(RUZI_PANEL_ACTIVA)
  list(APPEND avisos_kit fltk)
endif()
list(APPEND avisos_kit sdl mingw-w64)
set(raya "------------------------------------------------------------------------------")
set(avisos_texto "Ruzi for Windows: the code of others in these files
==================================================

Ruzi's own code is under the MIT licence (LICENSE.txt). The programs and libraries of
this folder also carry code of the projects below, each under its own licence, whose
notice follows.
")
foreach(nombre IN LISTS avisos_kit)
  ruzi_aviso_plano(${nombre} aviso)
  string(APPEND avisos_texto "\n${raya}\n${aviso}")
endforeach()
file(READ ${RUZI_LICENCIAS}/LGPL-2.1.txt lgpl)
string(APPEND avisos_texto "\n${raya}\nThe licence of SDL 1.2:\n\n${lgpl}")
file(WRITE ${ruzi_licencias_kit}/THIRD-PARTY-NOTICES.txt "${avisos_texto}")

# ---- What each shipped file says about itself: a version resource, and an icon ----
# The icons are the Linux menu icons (ruzi/iconos/generar_iconos.cpp, cairo), drawn by
# that generator built for this machine at 16, 32, 48 and 256 pixels (the 256 one as PNG,
# as Windows keeps its large icons, for Explorer's large views and high-DPI screens) and
# packed by icotool.
find_program(RUZI_CXX_NATIVO NAMES g++ c++)
find_program(RUZI_PKG_CONFIG_NATIVO NAMES pkg-config)
find_program(RUZI_ICOTOOL NAMES icotool)
if(NOT RUZI_CXX_NATIVO OR NOT RUZI_PKG_CONFIG_NATIVO OR NOT RUZI_ICOTOOL)
  message(FATAL_ERROR "the Windows icons need g++, pkg-config, libcairo2-dev and icoutils "
                      "(scripts/preparar.sh windows)")
endif()
set(ruzi_iconos ${CMAKE_BINARY_DIR}/iconos)
set(ruzi_iconos_fuente ${PROJECT_SOURCE_DIR}/ruzi/iconos/generar_iconos.cpp)
add_custom_command(
  OUTPUT ${ruzi_iconos}/ruzi.ico ${ruzi_iconos}/panel_tablero.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ruzi_iconos}/16 ${ruzi_iconos}/32 ${ruzi_iconos}/48 ${ruzi_iconos}/256
  # The machine's own cairo, not the cross toolchain's search paths.
  COMMAND sh -c "\"$0\" -O1 -o \"$1\" \"$2\" $(env -u PKG_CONFIG_LIBDIR -u PKG_CONFIG_PATH -u PKG_CONFIG_SYSROOT_DIR \"$3\" --cflags --libs cairo)"
          ${RUZI_CXX_NATIVO} ${ruzi_iconos}/generar_iconos ${ruzi_iconos_fuente} ${RUZI_PKG_CONFIG_NATIVO}
  COMMAND ${ruzi_iconos}/generar_iconos ${ruzi_iconos}/16 16
  COMMAND ${ruzi_iconos}/generar_iconos ${ruzi_iconos}/32 32
  COMMAND ${ruzi_iconos}/generar_iconos ${ruzi_iconos}/48 48
  COMMAND ${ruzi_iconos}/generar_iconos ${ruzi_iconos}/256 256
  COMMAND ${RUZI_ICOTOOL} -c -o ${ruzi_iconos}/ruzi.ico
          ${ruzi_iconos}/16/ruzi.png ${ruzi_iconos}/32/ruzi.png ${ruzi_iconos}/48/ruzi.png
          --raw=${ruzi_iconos}/256/ruzi.png
  COMMAND ${RUZI_ICOTOOL} -c -o ${ruzi_iconos}/panel_tablero.ico
          ${ruzi_iconos}/16/panel_tablero.png ${ruzi_iconos}/32/panel_tablero.png ${ruzi_iconos}/48/panel_tablero.png
          --raw=${ruzi_iconos}/256/panel_tablero.png
  DEPENDS ${ruzi_iconos_fuente}
  COMMENT "Drawing the Windows icons"
  VERBATIM)
# The installer's welcome and finish picture (164 x 314): Ruzi's icon on the sky colour of
# its pictures, instead of NSIS's stock one.
find_program(RUZI_CONVERT NAMES convert REQUIRED)
add_custom_command(
  OUTPUT ${ruzi_iconos}/bienvenida.bmp
  COMMAND ${RUZI_CONVERT} -size 164x314 "xc:#CCE3F5" ( ${ruzi_iconos}/48/ruzi.png -resize 128x128 )
          -gravity center -composite -type TrueColor BMP3:${ruzi_iconos}/bienvenida.bmp
  DEPENDS ${ruzi_iconos}/ruzi.ico
  COMMENT "Drawing the installer's picture"
  VERBATIM)
add_custom_target(ruzi_iconos_windows ALL DEPENDS ${ruzi_iconos}/ruzi.ico ${ruzi_iconos}/panel_tablero.ico
  ${ruzi_iconos}/bienvenida.bmp)

# ruzi_recursos(TARGET "description" [ICON]): the version resource (product Ruzi, the
# project's version, the description) and, for a program, its icon (resource 1).
function(ruzi_recursos objetivo descripcion)
  if(NOT TARGET ${objetivo})
    return()
  endif()
  get_target_property(tipo ${objetivo} TYPE)
  get_target_property(nombre ${objetivo} OUTPUT_NAME)
  if(NOT nombre)
    set(nombre ${objetivo})
  endif()
  if(tipo STREQUAL "SHARED_LIBRARY")
    set(RUZI_RC_TIPO VFT_DLL)
    set(RUZI_RC_ARCHIVO ${nombre}.dll)
  else()
    set(RUZI_RC_TIPO VFT_APP)
    set(RUZI_RC_ARCHIVO ${nombre}.exe)
  endif()
  set(RUZI_RC_DESCRIPCION ${descripcion})
  set(RUZI_RC_NOMBRE ${nombre})
  set(RUZI_RC_ICONO "")
  if(ARGC GREATER 2)
    set(RUZI_RC_ICONO "1 ICON \"${ruzi_iconos}/${ARGV2}\"")
  endif()
  set(rc ${CMAKE_BINARY_DIR}/recursos/${objetivo}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/recursos_windows.rc.in ${rc} @ONLY)
  target_sources(${objetivo} PRIVATE ${rc})
  if(ARGC GREATER 2)
    # Source properties belong to a directory: the target's own, so that a new icon
    # rebuilds it.
    set_source_files_properties(${rc} TARGET_DIRECTORY ${objetivo} PROPERTIES OBJECT_DEPENDS ${ruzi_iconos}/${ARGV2})
    add_dependencies(${objetivo} ruzi_iconos_windows)
  endif()
endfunction()
