# SPDX-License-Identifier: MIT
# Where io.dll is found (tests/windows/busqueda_io.sh), under Wine. Included by
# tests/windows/pruebas_windows.cmake.
add_executable(cliente_carga_win ${pw}/cliente_carga_win.cpp)
target_link_libraries(cliente_carga_win PRIVATE tablero_simulado)
add_dependencies(cliente_carga_win primitivas_talda io io_plantado)
add_test(NAME windows_busqueda_io
  COMMAND bash ${pw}/busqueda_io.sh $<TARGET_FILE:cliente_carga_win> $<TARGET_FILE:primitivas_talda>
          $<TARGET_FILE:io> $<TARGET_FILE:io_plantado> ${CMAKE_BINARY_DIR}/prueba_busqueda)
set_tests_properties(windows_busqueda_io PROPERTIES LABELS "wine" TIMEOUT 300 ENVIRONMENT "${pw_entorno}")

# What a console program is told about a missing or wrong io.dll.
add_test(NAME windows_mensajes_io
  COMMAND bash ${pw}/mensajes_io.sh $<TARGET_FILE:cliente_carga_win> $<TARGET_FILE:primitivas_talda>
          $<TARGET_FILE:io> ${CMAKE_BINARY_DIR}/prueba_mensajes_io)
set_tests_properties(windows_mensajes_io PROPERTIES LABELS "wine" TIMEOUT 120 ENVIRONMENT "${pw_entorno}")
