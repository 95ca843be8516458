# SPDX-License-Identifier: MIT
# The Win32 window subset on FLTK 1.3 (Linux), and main() for programs that define WinMain.
# Left out when FLTK is missing; on Windows the real API is used.
if(WIN32)
  # The window layer is Win32 itself there (ventanas.h includes <windows.h>).
  add_library(ventanas INTERFACE)
  target_include_directories(ventanas INTERFACE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(ventanas INTERFACE user32 gdi32)
  return()
endif()
# Found by hand: Debian's FLTK CMake package names a fluid binary that is not installed,
# which stops CMake's own FindFLTK.
find_path(FLTK_INCLUDE_DIR FL/Fl.H)
find_library(FLTK_BASE_LIBRARY NAMES fltk)
find_package(X11 QUIET)
if(NOT FLTK_INCLUDE_DIR OR NOT FLTK_BASE_LIBRARY OR NOT X11_FOUND)
  message(STATUS "FLTK 1.3 or X11 not found: no window layer (ventanas)")
  return()
endif()

# A lost display ends the program at once (Ruzi through the window layer, the panel itself).
# X11 by its library path: the imported target is not seen from the panel's folder.
add_library(pantalla_x11 STATIC ${CMAKE_CURRENT_LIST_DIR}/pantalla_x11.cpp)
target_include_directories(pantalla_x11 PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pantalla_x11 PUBLIC ${X11_X11_LIB})

add_library(ventanas STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_fltk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_mensajes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_caja.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_texto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_marco_x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ventanas_prueba.cpp)
target_include_directories(ventanas PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ventanas PUBLIC pantalla_x11)
target_include_directories(ventanas SYSTEM PRIVATE ${FLTK_INCLUDE_DIR})
target_link_libraries(ventanas PRIVATE ${FLTK_BASE_LIBRARY} X11::X11 Threads::Threads)

add_library(winmain STATIC ${CMAKE_CURRENT_LIST_DIR}/winmain_posix.cpp)
target_link_libraries(winmain PUBLIC ventanas)
