# SPDX-License-Identifier: MIT
# The installed kit under Wine: the installer and the zip that scripts/construir_windows.sh
# makes from build-windows/entrega, installed silently into a prefix of each test's own.
# Included by the top-level CMakeLists.txt; run by scripts/probar_windows.sh.
set(pk ${PROJECT_SOURCE_DIR}/tests/windows)
set(pk_instalador ${CMAKE_BINARY_DIR}/Ruzi-${PROJECT_VERSION}-setup.exe)
set(pk_zip ${CMAKE_BINARY_DIR}/Ruzi-${PROJECT_VERSION}-windows.zip)

add_executable(ayudante_kit ${pk}/ayudante_kit.cpp)
target_include_directories(ayudante_kit PRIVATE ${PROJECT_SOURCE_DIR}/panel)
target_link_libraries(ayudante_kit PRIVATE ole32 uuid)

# Installs, looks at every file and shortcut, uninstalls (with and without a file of the
# user's in the folder).
add_test(NAME windows_instalador
  COMMAND bash ${pk}/instalador.sh ${pk_instalador} ${pk_zip} $<TARGET_FILE:ayudante_kit>
          ${CMAKE_BINARY_DIR}/prueba_instalador)
set_tests_properties(windows_instalador PROPERTIES LABELS "wine" TIMEOUT 240)

# The install mistakes: each refused with its own code and reason, nothing changed.
add_test(NAME windows_instalador_rechazos
  COMMAND bash ${pk}/instalador_rechazos.sh ${pk_instalador} ${CMAKE_BINARY_DIR}/Ruzi-${PROJECT_VERSION}.msi
          $<TARGET_FILE:ayudante_kit> ${CMAKE_BINARY_DIR}/prueba_instalador_rechazos)
set_tests_properties(windows_instalador_rechazos PROPERTIES LABELS "wine" TIMEOUT 300)

# The MSI package: install with the board setting, upgrade from an older version made in
# the test, downgrade refused, refusals while a program holds a file, uninstall.
set(pk_msi ${CMAKE_BINARY_DIR}/Ruzi-${PROJECT_VERSION}.msi)
add_test(NAME windows_msi
  COMMAND bash ${pk}/msi.sh ${pk_msi} ${PROJECT_SOURCE_DIR}/scripts/msi_windows.sh ${CMAKE_BINARY_DIR}/entrega
          ${CMAKE_BINARY_DIR}/instalador ${CMAKE_BINARY_DIR}/iconos/ruzi.ico $<TARGET_FILE:ayudante_kit>
          ${CMAKE_BINARY_DIR}/prueba_msi)
set_tests_properties(windows_msi PROPERTIES LABELS "wine" TIMEOUT 300)

# On a display: Ruzi and the panel from their shortcuts, clicks in both, the refused install
# over a running Ruzi.exe, then the uninstall.
if(TARGET panel_tablero)
  add_test(NAME windows_kit_pantalla
    COMMAND bash ${pk}/kit_wine.sh ${pk_instalador} $<TARGET_FILE:ayudante_kit>
            $<TARGET_FILE:ayudante_wine> ${CMAKE_BINARY_DIR}/prueba_kit)
  set_tests_properties(windows_kit_pantalla PROPERTIES LABELS "wine;x11" TIMEOUT 300)
endif()

# A missing or wrong FLTK tarball: one clear line at build time.
add_test(NAME windows_fltk_tarball_malo
  COMMAND bash ${pk}/fltk_fuente.sh ${CMAKE_BINARY_DIR}/prueba_fltk_fuente)
set_tests_properties(windows_fltk_tarball_malo PROPERTIES LABELS "wine" TIMEOUT 60)

# Version resources and icons, read back from the shipped files.
add_test(NAME windows_recursos
  COMMAND bash ${pk}/recursos.sh ${PROJECT_VERSION} ${pk_zip} ${pk_instalador} ${CMAKE_BINARY_DIR}/instalador
          ${CMAKE_BINARY_DIR}/prueba_recursos)
set_tests_properties(windows_recursos PROPERTIES LABELS "wine" TIMEOUT 60)
