# Windows-only parts of the build (cross build with cmake/mingw-i686.cmake), included from
# the top-level CMakeLists.txt after every folder has made its targets:
#   - primitivas_talda.dll: the DllMain that notes a process exit, and an import library
#     whose symbols carry the __stdcall decoration that clients' compilers ask for;
#   - io.dll: the simulated board under the plain name io.dll, exports from io_boards/io.def;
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
  target_sources(io PRIVATE ${PROJECT_SOURCE_DIR}/io_boards/io.def)
  # On Windows io.dll is the simulated board or a board server at the end of a named pipe
  # or a COM port (io_boards/seleccion.cpp; a parallel port there is the outside io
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

# ---- Tests under Wine ----
option(RUZI_PRUEBAS_WINDOWS "Build the Windows test programs (run under Wine)" ON)
if(RUZI_PRUEBAS_WINDOWS)
  include(${PROJECT_SOURCE_DIR}/tests/windows/pruebas_windows.cmake)
  include(${PROJECT_SOURCE_DIR}/tests/windows/pruebas_kit.cmake)
endif()
