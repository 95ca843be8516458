# SPDX-License-Identifier: MIT
# The licence and the notices of the code of others that we compile in, each written once:
# LICENSE (ours, MIT) and licencias/<name>.txt, one paragraph of Debian's machine-readable
# copyright format (Comment, Copyright, License with its text) per component. The .deb's
# copyright file (instalacion/) puts them together in that format; the Windows kit
# (cmake/windows.cmake) shows them as plain text.

set(RUZI_LICENCIAS ${PROJECT_SOURCE_DIR}/licencias)

# ruzi_licencia_propia(COPYRIGHT_VAR TEXT_VAR): the holder and years of our LICENSE
# ("2026-2027 the Ruzi authors") and its permission text as the text of a License field
# (each line indented by one space, an empty line written " .").
function(ruzi_licencia_propia var_copyright var_texto)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE t)
  if(NOT t MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(Permission .*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the permission text")
  endif()
  set(${var_copyright} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  string(REPLACE "\n" "\n " texto " ${CMAKE_MATCH_2}")
  string(REPLACE "\n \n" "\n .\n" texto "${texto}")
  set(${var_texto} "${texto}" PARENT_SCOPE)
endfunction()

# ruzi_aviso_dep5(NAME FILES VAR): the component's paragraph with its Files field first.
# FILES names the component's own files as Debian installs them where we build (its
# headers, its start-up objects): that code, not ours, is under its licence.
function(ruzi_aviso_dep5 nombre archivos var)
  file(READ ${RUZI_LICENCIAS}/${nombre}.txt t)
  set(${var} "Files: ${archivos}\n${t}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RUZI_LICENCIAS}/${nombre}.txt)
endfunction()

# ruzi_aviso_plano(NAME VAR): the same paragraph as plain text: the comment as its title,
# the fields' continuation lines unindented, the licence's text a paragraph of its own.
function(ruzi_aviso_plano nombre var)
  file(READ ${RUZI_LICENCIAS}/${nombre}.txt t)
  string(REGEX REPLACE "^Comment: " "" t "${t}")
  string(REPLACE "\n .\n" "\n\n" t "${t}")
  string(REPLACE "\n .\n" "\n\n" t "${t}")  # again, for empty lines one after another
  string(REPLACE "\n " "\n" t "${t}")
  string(REGEX REPLACE "\nLicense: ([^\n]*)\n" "\nLicense: \\1\n\n" t "${t}")
  set(${var} "${t}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RUZI_LICENCIAS}/${nombre}.txt)
endfunction()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
