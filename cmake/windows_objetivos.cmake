# Windows-only parts of the build (cross build with cmake/mingw-i686.cmake), included from
# the top-level CMakeLists.txt after every folder has made its targets:
#   - primitivas_talda.dll: the DllMain that notes a process exit, and an import library
#     whose symbols carry the __stdcall decoration that clients' compilers ask for;
#   - io.dll: the simulated board under the plain name io.dll, exports from io/io.def;
#   - panel_tablero.exe on the static FLTK of scripts/fltk_windows.sh, and tablero.exe;
#   - the Wine tests (tests/windows), run by scripts/probar_windows.sh.

# The exports' names come from the .def files alone: nothing else leaves a DLL.
set(RUZI_SIN_DECORAR -Wl,--exclude-all-symbols)

find_program(RUZI_DLLTOOL NAMES ${MINGW_TRIPLE}-dlltool i686-w64-mingw32-dlltool dlltool REQUIRED)
find_program(RUZI_OBJDUMP NAMES ${MINGW_TRIPLE}-objdump i686-w64-mingw32-objdump objdump REQUIRED)

if(TARGET primitivas_talda)
  target_sources(primitivas_talda PRIVATE ${PROJECT_SOURCE_DIR}/primitivas/dllmain_win32.cpp)
  target_link_options(primitivas_talda PRIVATE ${RUZI_SIN_DECORAR})

  # The linker's own import library names the stdcall symbols without their @n, so a C
  # client that declares `void __stdcall SALIDA(int32_t)` would not link against it.
  # dlltool makes one from the .def with the decorated names (-k: imported by plain name).
  set(prim_def_decorado ${CMAKE_BINARY_DIR}/primitivas_talda_decorado.def)
  file(STRINGS ${PROJECT_SOURCE_DIR}/primitivas/primitivas_talda.def prim_def_lineas)
  set(prim_def_texto "")
  foreach(linea IN LISTS prim_def_lineas)
    # "  NAME = NAME@n @ord" -> "  NAME@n @ord"
    string(REGEX REPLACE "^([ \t]*)[A-Za-z_0-9]+[ \t]*=[ \t]*([A-Za-z_0-9]+@[0-9]+)" "\\1\\2" linea "${linea}")
    string(APPEND prim_def_texto "${linea}\n")
  endforeach()
  file(GENERATE OUTPUT ${prim_def_decorado} CONTENT "${prim_def_texto}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/primitivas/primitivas_talda.def)
  # Written over the linker's one, after every link of the DLL, so that CMake's own
  # target_link_libraries(... primitivas_talda) and the install use it.
  set(prim_sello ${CMAKE_BINARY_DIR}/primitivas_talda_importacion.sello)
  add_custom_command(
    OUTPUT ${prim_sello}
    COMMAND ${RUZI_DLLTOOL} -k -d ${prim_def_decorado} -D primitivas_talda.dll
            -l $<TARGET_LINKER_FILE:primitivas_talda>
    COMMAND ${CMAKE_COMMAND} -E touch ${prim_sello}
    DEPENDS ${prim_def_decorado} $<TARGET_FILE:primitivas_talda>
    COMMENT "Import library of primitivas_talda.dll with stdcall-decorated symbols"
    VERBATIM)
  add_custom_target(primitivas_talda_importacion ALL DEPENDS ${prim_sello})
  add_dependencies(primitivas_talda_importacion primitivas_talda)
endif()

if(TARGET io)
  # io.dll (not libio.dll): the name that LoadLibrary("io") finds.
  set_target_properties(io PROPERTIES PREFIX "" OUTPUT_NAME io)
  target_sources(io PRIVATE ${PROJECT_SOURCE_DIR}/io/io.def)
  # On Windows io.dll is the simulated board or a board server at the end of a named pipe
  # or a COM port (io/seleccion.cpp; a parallel port there is the outside io
  # library's).
  target_link_options(io PRIVATE ${RUZI_SIN_DECORAR})
endif()

# The window layer is Win32 itself here (platform/ventanas.h includes <windows.h>).
if(NOT TARGET ventanas)
  add_library(ventanas INTERFACE)
  target_include_directories(ventanas INTERFACE ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(ventanas INTERFACE user32 gdi32)
endif()

if(TARGET Ruzi)
  # No console of its own; the manifest comes from ruzi/ruzi.rc.
  set_target_properties(Ruzi PROPERTIES WIN32_EXECUTABLE ON)
endif()

if(TARGET panel_tablero)
  # A window of its own, no console beside it when started from the Start menu. The
  # system libraries are the ones a static FLTK 1.3 draws on.
  set_target_properties(panel_tablero PROPERTIES WIN32_EXECUTABLE ON)
  # FLTK 1.3's headers pick their Win32 side by WIN32, which strict C++17 does not define.
  target_compile_definitions(panel_tablero PRIVATE WIN32)
  # Our FLTK build's headers, like the host's /usr/include ones, are not ours to warn about.
  target_include_directories(panel_tablero SYSTEM PRIVATE ${PANEL_FLTK_INCLUDE})
  target_link_libraries(panel_tablero PRIVATE ole32 uuid comctl32 comdlg32 gdi32 user32 shell32 ws2_32)
endif()

# ---- The installer's own programs (installer/), kept out of bin/ ----
# en_uso.exe: which processes have a file of the install folder loaded; Desinstalar.exe:
# runs the NSIS uninstaller in place and returns its exit code.
add_executable(en_uso ${PROJECT_SOURCE_DIR}/installer/en_uso.cpp ${PROJECT_SOURCE_DIR}/installer/procesos_en_uso.cpp)
target_link_options(en_uso PRIVATE -municode -static-libgcc -static-libstdc++)
add_executable(desinstalar WIN32 ${PROJECT_SOURCE_DIR}/installer/desinstalar.cpp)
set_target_properties(desinstalar PROPERTIES OUTPUT_NAME Desinstalar)
target_link_options(desinstalar PRIVATE -municode -static-libgcc -static-libstdc++)
# accion_msi.dll: the MSI's custom action with the same check (the package's Binary table).
add_library(accion_msi SHARED ${PROJECT_SOURCE_DIR}/installer/accion_msi.cpp
  ${PROJECT_SOURCE_DIR}/installer/procesos_en_uso.cpp ${PROJECT_SOURCE_DIR}/installer/accion_msi.def)
set_target_properties(accion_msi PROPERTIES PREFIX "")
target_link_libraries(accion_msi PRIVATE msi)
# msiexec has no MinGW runtime beside it.
target_link_options(accion_msi PRIVATE -static ${RUZI_SIN_DECORAR})
set_target_properties(en_uso desinstalar accion_msi PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/instalador)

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
if(TARGET panel_tablero)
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

ruzi_recursos(Ruzi "Ruzi, the crane program" ruzi.ico)
ruzi_recursos(panel_tablero "Board panel: the simulated board's outputs, inputs and crane" panel_tablero.ico)
ruzi_recursos(tablero "tablero, the board tool" panel_tablero.ico)
ruzi_recursos(primitivas_talda "primitivas_talda, the 29 board primitives")
ruzi_recursos(io "io, the board library (simulated board)")
ruzi_recursos(en_uso "Ruzi installer: which programs use the install folder")
ruzi_recursos(desinstalar "Ruzi uninstaller" ruzi.ico)
ruzi_recursos(accion_msi "Ruzi MSI package: which programs use the install folder")

# ---- Tests under Wine ----
option(RUZI_PRUEBAS_WINDOWS "Build the Windows test programs (run under Wine)" ON)
if(RUZI_PRUEBAS_WINDOWS)
  # The test programs land in pruebas, out of bin (what ships); they find
  # primitivas_talda.dll on PATH (WINEPATH, ruzi_wine_bin) where they need it.
  set(ruzi_salida_entrega ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${RUZI_DIR_PRUEBAS})
  include(${PROJECT_SOURCE_DIR}/tests/windows/pruebas_windows.cmake)
  include(${PROJECT_SOURCE_DIR}/tests/windows/pruebas_kit.cmake)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${ruzi_salida_entrega})
endif()
