# SPDX-License-Identifier: MIT
# The optional parts, decided in one place before any folder is read: each is an option
# AUTO (built where its tools are found, one line for each part left out), ON (a missing
# tool stops the configure and names the Debian package to install) or OFF. The folders
# only read RUZI_<PART>_ACTIVA.

function(ruzi_parte variable descripcion)
  set(${variable} AUTO CACHE STRING "${descripcion}: AUTO, ON or OFF")
  set_property(CACHE ${variable} PROPERTY STRINGS AUTO ON OFF)
endfunction()

# ruzi_parte_decidir(VARIABLE DESCRIPTION FOUND WHY_NOT): WHY_NOT names what is missing
# (the packages to install), or the reason the part cannot be built here.
function(ruzi_parte_decidir variable descripcion encontrado falta)
  string(TOUPPER "${${variable}}" valor)
  if(NOT valor MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "${variable}='${${variable}}': it takes AUTO, ON or OFF")
  endif()
  if(valor STREQUAL "OFF")
    set(${variable}_ACTIVA OFF PARENT_SCOPE)
    message(STATUS "left out: ${descripcion} (${variable}=OFF)")
  elseif(encontrado)
    set(${variable}_ACTIVA ON PARENT_SCOPE)
  elseif(valor STREQUAL "ON")
    message(FATAL_ERROR "${variable}=ON, but ${descripcion} cannot be built: ${falta}")
  else()
    set(${variable}_ACTIVA OFF PARENT_SCOPE)
    message(STATUS "left out: ${descripcion}: ${falta}")
  endif()
endfunction()

ruzi_parte(RUZI_PANEL "the board panel, panel_tablero")
ruzi_parte(RUZI_RED "the board on the network (tablero servir --network, tls://)")
ruzi_parte(RUZI_FIRMWARE "the USB bridge's firmware")
ruzi_parte(RUZI_CORREGIR "the exercise checker, corregir")

# The panel: FLTK 1.3 (on Windows the static build of scripts/fltk_windows.sh sets the
# same two cache entries). Debian's FLTKConfig.cmake names /usr/bin/fluid, which only the
# fluid package installs: the library and headers are found by hand.
find_path(PANEL_FLTK_INCLUDE FL/Fl.H)
find_library(PANEL_FLTK_LIB fltk)
set(encontrado OFF)
if(PANEL_FLTK_INCLUDE AND PANEL_FLTK_LIB)
  set(encontrado ON)
endif()
ruzi_parte_decidir(RUZI_PANEL "the board panel" ${encontrado} "FLTK 1.3 not found (install libfltk1.3-dev)")

# The network: OpenSSL on Linux. Debian's cpp-httplib, where it is installed, is the
# HTTPS client of the live view's tests and benchmarks (servidor/red: httplib_ruzi). On
# Windows only the client, tls:// over Schannel, which mingw-w64 always has; the server is
# Linux's.
set(encontrado OFF)
set(falta "")
if(WIN32)
  set(encontrado ON)
else()
  find_package(OpenSSL QUIET)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(CPP_HTTPLIB QUIET IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  if(OPENSSL_FOUND)
    set(encontrado ON)
  else()
    set(falta "OpenSSL not found (install libssl-dev)")
  endif()
endif()
ruzi_parte_decidir(RUZI_RED "the board on the network" ${encontrado} "${falta}")

# The firmware: Debian's gcc-avr, binutils-avr and avr-libc.
set(encontrado OFF)
if(WIN32)
  set(falta "the firmware is built on Linux")
else()
  find_program(RUZI_AVR_GCC avr-gcc)
  find_program(RUZI_AVR_OBJCOPY avr-objcopy)
  if(RUZI_AVR_GCC AND RUZI_AVR_OBJCOPY AND EXISTS /usr/lib/avr/include/avr/io.h)
    set(encontrado ON)
  endif()
  set(falta "avr-gcc, avr-objcopy or avr-libc not found (install gcc-avr binutils-avr avr-libc)")
endif()
ruzi_parte_decidir(RUZI_FIRMWARE "the bridge's firmware" ${encontrado} "${falta}")

# The checker: cairo (the timeline), toml++ (the scenarios), OpenSSL's crypto (the
# scenario's digest in each result); Linux only (its sandbox is the kernel's namespaces).
set(encontrado OFF)
set(falta "")
if(WIN32)
  set(falta "the checker is built for Linux only")
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(CAIRO QUIET IMPORTED_TARGET GLOBAL cairo cairo-svg)
  endif()
  find_path(RUZI_TOMLPP_INCLUDE toml++/toml.h)
  find_package(OpenSSL QUIET COMPONENTS Crypto)
  if(NOT CAIRO_FOUND)
    list(APPEND falta "cairo not found (install libcairo2-dev and pkg-config)")
  endif()
  if(NOT RUZI_TOMLPP_INCLUDE)
    list(APPEND falta "toml++ not found (install libtomlplusplus-dev)")
  endif()
  if(NOT OPENSSL_FOUND)
    list(APPEND falta "OpenSSL not found (install libssl-dev)")
  endif()
  if(NOT falta)
    set(encontrado ON)
  endif()
endif()
string(REPLACE ";" ", " falta "${falta}")
ruzi_parte_decidir(RUZI_CORREGIR "the exercise checker" ${encontrado} "${falta}")
unset(encontrado)
unset(falta)
