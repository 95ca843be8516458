# SPDX-License-Identifier: MIT
# Windows test programs and the tests that run them under Wine (label wine; the one that
# needs a display also x11). Included by the top-level CMakeLists.txt; run with
# scripts/probar_windows.sh, which prepares the Wine prefix and the display.
enable_testing()
set(pw ${PROJECT_SOURCE_DIR}/tests/windows)
set(pw_prefijo ${CMAKE_BINARY_DIR}/wine)
set(pw_entorno "WINEPREFIX=${pw_prefijo}" "WINEARCH=win32" "WINEDEBUG=-all")
set(pw_ejecutar ${pw}/wine_ejecutar.sh)
# The test programs sit in pruebas; those that load or link primitivas_talda.dll by name
# find it on PATH, in bin (Wine's drive Z: is the root). Not for the search tests, whose
# point is what is found where.
string(REPLACE "/" "\\" pw_bin_win "Z:${RUZI_DIR_BIN}")
set(pw_ruta_bin "WINEPATH=${pw_bin_win}")

# The client of primitivas_talda.dll, with the simulated board compiled in.
add_executable(cliente_prueba ${pw}/prueba_cliente.cpp)
target_link_libraries(cliente_prueba PRIVATE tablero_simulado)
add_dependencies(cliente_prueba primitivas_talda io)

# A client that links the import library.
add_executable(cliente_enlazado ${pw}/cliente_enlazado.c)
target_link_libraries(cliente_enlazado PRIVATE primitivas_talda)
add_dependencies(cliente_enlazado primitivas_talda_importacion io)

add_executable(ayudante_wine ${pw}/ayudante_wine.cpp)
target_link_libraries(ayudante_wine PRIVATE tablero_simulado)
add_executable(manifiesto ${pw}/manifiesto.cpp)

# The planted io.dll, kept out of bin/.
add_library(io_plantado SHARED ${pw}/io_plantado.cpp ${pw}/io_plantado.def)
set_target_properties(io_plantado PROPERTIES PREFIX "" OUTPUT_NAME io
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plantado
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plantado)

add_test(NAME windows_exportaciones_primitivas
  COMMAND bash ${pw}/comprobar_exportaciones.sh ${RUZI_OBJDUMP} $<TARGET_FILE:primitivas_talda>
          ${pw}/exportaciones_esperadas.txt primitivas_talda.dll)
add_test(NAME windows_exportaciones_io
  COMMAND bash ${pw}/comprobar_exportaciones.sh ${RUZI_OBJDUMP} $<TARGET_FILE:io>
          ${pw}/exportaciones_io.txt io.dll)
add_test(NAME windows_ruzi_exe
  COMMAND bash ${pw}/comprobar_ruzi.sh ${RUZI_OBJDUMP} $<TARGET_FILE:Ruzi> $<TARGET_FILE:manifiesto>)
add_test(NAME windows_cliente COMMAND cliente_prueba)
add_test(NAME windows_cliente_enlazado COMMAND cliente_enlazado)
add_test(NAME windows_io_plantado
  COMMAND bash ${pw}/plantado.sh $<TARGET_FILE:cliente_prueba> $<TARGET_FILE:primitivas_talda>
          $<TARGET_FILE:io> $<TARGET_FILE:io_plantado> ${CMAKE_BINARY_DIR}/prueba_plantado)
set_tests_properties(windows_exportaciones_primitivas windows_exportaciones_io PROPERTIES LABELS "wine" TIMEOUT 60)
set_tests_properties(windows_ruzi_exe windows_cliente windows_cliente_enlazado windows_io_plantado
  PROPERTIES LABELS "wine" TIMEOUT 120 ENVIRONMENT "${pw_entorno}")
# Each test its own board.
set_property(TEST windows_cliente APPEND PROPERTY ENVIRONMENT "IO_SIM_FILE=prueba_cliente" "${pw_ruta_bin}")
set_property(TEST windows_cliente_enlazado APPEND PROPERTY ENVIRONMENT "IO_SIM_FILE=prueba_enlazado" "${pw_ruta_bin}")
set_property(TEST windows_io_plantado APPEND PROPERTY ENVIRONMENT "IO_SIM_FILE=prueba_plantado")

include(${pw}/pruebas_busqueda.cmake)

# Ruzi.exe on a display (scripts/probar_windows.sh runs this label under Xvfb).
if(TARGET Ruzi)
  add_test(NAME windows_ruzi_pantalla
    COMMAND bash ${pw}/ruzi_wine.sh $<TARGET_FILE_DIR:Ruzi> $<TARGET_FILE:ayudante_wine>
            $<TARGET_FILE:io_plantado> ${CMAKE_BINARY_DIR}/prueba_ruzi)
  set_tests_properties(windows_ruzi_pantalla PROPERTIES LABELS "wine;x11" TIMEOUT 240
    ENVIRONMENT "${pw_entorno};IO_SIM_FILE=prueba_ruzi")
endif()

# The show command that WinMain gets from mingw-w64's start-up code (Ruzi.exe passes it to
# ShowWindow): wShowWindow with STARTF_USESHOWWINDOW (7, SW_SHOWMINNOACTIVE; 3,
# SW_SHOWMAXIMIZED), else SW_SHOWDEFAULT (10).
add_executable(muestra_winmain WIN32 ${pw}/muestra_winmain.cpp)
foreach(caso "7;7" "3;3" "-;10")
  list(GET caso 0 mostrar)
  list(GET caso 1 esperado)
  set(nombre windows_winmain_mostrar_${esperado})
  add_test(NAME ${nombre} COMMAND ayudante_wine lanzar ${mostrar} $<TARGET_FILE:muestra_winmain>)
  set_tests_properties(${nombre} PROPERTIES LABELS "wine" TIMEOUT 60 ENVIRONMENT "${pw_entorno}"
    PASS_REGULAR_EXPRESSION "nCmdShow ${esperado}[^0-9]")
endforeach()

# tablero.exe servir: the same client on a board directly and through the named pipe.
if(TARGET tablero)
  add_executable(recorrido_primitivas_win ${PROJECT_SOURCE_DIR}/tests/servidor/recorrido_primitivas.c)
  target_link_libraries(recorrido_primitivas_win PRIVATE primitivas_talda)
  add_dependencies(recorrido_primitivas_win primitivas_talda_importacion io)
  add_test(NAME windows_tablero_servido
    COMMAND bash ${pw}/tablero_servido.sh ${pw_ejecutar} $<TARGET_FILE:tablero> $<TARGET_FILE:recorrido_primitivas_win>)
  set_tests_properties(windows_tablero_servido PROPERTIES LABELS "wine" TIMEOUT 240 ENVIRONMENT "${pw_entorno};${pw_ruta_bin}")
  # A full pipe server: busy at once, never silence.
  add_executable(tubo_lleno ${pw}/tubo_lleno.cpp)
  target_link_libraries(tubo_lleno PRIVATE protocolo)
  add_test(NAME windows_tubo_lleno
    COMMAND bash ${pw}/tubo_lleno.sh ${pw_ejecutar} $<TARGET_FILE:tablero> $<TARGET_FILE:tubo_lleno>)
  set_tests_properties(windows_tubo_lleno PROPERTIES LABELS "wine" TIMEOUT 240 ENVIRONMENT "${pw_entorno}")
endif()

# A stopped writer among three readers: once per holding a reader waits, never pid 0.
add_executable(cerrojo_parado ${pw}/cerrojo_parado.cpp)
target_link_libraries(cerrojo_parado PRIVATE tablero_simulado)
add_test(NAME windows_cerrojo_parado
  COMMAND bash ${pw}/cerrojo_parado.sh $<TARGET_FILE:cerrojo_parado> ${CMAKE_BINARY_DIR}/prueba_cerrojo)
set_tests_properties(windows_cerrojo_parado PROPERTIES LABELS "wine" TIMEOUT 120
  ENVIRONMENT "${pw_entorno};IO_SIM_FILE=Local\\prueba_cerrojo")

# Spanish for a Spanish user: tablero.exe, io.dll's lines, Ruzi's box (own prefix).
if(TARGET Ruzi AND TARGET tablero)
  add_test(NAME windows_espanol
    COMMAND bash ${pw}/espanol.sh $<TARGET_FILE_DIR:Ruzi> $<TARGET_FILE:ayudante_wine>
            $<TARGET_FILE:cliente_enlazado> ${CMAKE_BINARY_DIR}/prueba_espanol)
  set_tests_properties(windows_espanol PROPERTIES LABELS "wine;x11" TIMEOUT 240)
endif()

# A board server on a named pipe that stops answering, closes or ends the turn on purpose.
add_executable(servidor_falso ${pw}/servidor_falso.cpp)
target_link_libraries(servidor_falso PRIVATE protocolo)
# Another program's io.dll: PortOut@8 and PortIn@4 only, kept out of bin/.
add_library(io_ajeno SHARED ${pw}/io_ajeno.cpp)
set_target_properties(io_ajeno PROPERTIES PREFIX "" OUTPUT_NAME io
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/ajeno
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/ajeno)
target_link_options(io_ajeno PRIVATE -static-libgcc -static-libstdc++)

# Board problems in a window of their own: Ruzi.exe without io.dll, with a wrong one (a
# text, another program's, primitivas_talda.dll renamed), on boards it cannot reach or that
# go wrong; the panel on a board it cannot use; the console tool's same lines.
if(TARGET Ruzi AND TARGET panel_tablero)
  add_test(NAME windows_avisos_ventana
    COMMAND bash ${pw}/avisos_ventana.sh $<TARGET_FILE_DIR:Ruzi> $<TARGET_FILE:ayudante_wine>
            ${CMAKE_BINARY_DIR}/prueba_avisos $<TARGET_FILE:servidor_falso> $<TARGET_FILE:io_ajeno>
            $<TARGET_FILE:cliente_enlazado>)
  set_tests_properties(windows_avisos_ventana PROPERTIES LABELS "wine;x11" TIMEOUT 480
    ENVIRONMENT "${pw_entorno}")
endif()

# The machine's board setting, read by tablero.exe and a student's program (own prefix).
if(TARGET tablero)
  add_test(NAME windows_ajuste_maquina
    COMMAND bash ${pw}/ajuste_maquina.sh $<TARGET_FILE_DIR:Ruzi> $<TARGET_FILE:cliente_enlazado>
            ${CMAKE_BINARY_DIR}/prueba_ajuste_maquina)
  set_tests_properties(windows_ajuste_maquina PROPERTIES LABELS "wine" TIMEOUT 240)
endif()

# io.dll over a COM port: the native bridge bench (banco_puente, the firmware on the
# simulated chip) behind COM5 of the Wine prefix. The native build's folder comes in
# RUZI_NATIVO (scripts/probar_windows.sh sets it); without it the tests are skipped.
add_executable(todas_primitivas_win ${PROJECT_SOURCE_DIR}/tests/firmware/puente_avr/todas_primitivas.c)
target_link_libraries(todas_primitivas_win PRIVATE primitivas_talda)
add_dependencies(todas_primitivas_win primitivas_talda_importacion io)
add_test(NAME windows_puente_com
  COMMAND bash ${pw}/puente_wine.sh cliente $<TARGET_FILE:todas_primitivas_win> ${pw_prefijo}
          ${CMAKE_BINARY_DIR}/prueba_puente)
set_tests_properties(windows_puente_com PROPERTIES LABELS "wine" TIMEOUT 180 SKIP_RETURN_CODE 77
  ENVIRONMENT "${pw_entorno};${pw_ruta_bin}")
if(TARGET Ruzi)
  add_test(NAME windows_puente_ruzi
    COMMAND bash ${pw}/puente_wine.sh ruzi $<TARGET_FILE:Ruzi> ${pw_prefijo} ${CMAKE_BINARY_DIR}/prueba_puente_ruzi
            $<TARGET_FILE:ayudante_wine>)
  set_tests_properties(windows_puente_ruzi PROPERTIES LABELS "wine;x11" TIMEOUT 240 SKIP_RETURN_CODE 77
    ENVIRONMENT "${pw_entorno}")
endif()

# io.dll over tls:// (Schannel) against the native network server on loopback (RUZI_NATIVO,
# as above): the same output and accesses as directly, pinning, the token, the refusals.
if(TARGET tablero)
  add_test(NAME windows_red_tls
    COMMAND bash ${pw}/red_tls.sh ${pw_ejecutar} $<TARGET_FILE:tablero> $<TARGET_FILE:recorrido_primitivas_win>
            ${CMAKE_BINARY_DIR}/prueba_red_tls)
  set_tests_properties(windows_red_tls PROPERTIES LABELS "wine" TIMEOUT 240 SKIP_RETURN_CODE 77
    ENVIRONMENT "${pw_entorno};${pw_ruta_bin}")
endif()
# Ruzi.exe the same way, on a display: the same data writes as on a board directly.
if(TARGET Ruzi AND TARGET tablero)
  add_test(NAME windows_ruzi_red_tls
    COMMAND bash ${pw}/ruzi_red_tls.sh $<TARGET_FILE_DIR:Ruzi> $<TARGET_FILE:ayudante_wine>
            ${CMAKE_BINARY_DIR}/prueba_ruzi_red_tls)
  set_tests_properties(windows_ruzi_red_tls PROPERTIES LABELS "wine;x11" TIMEOUT 240 SKIP_RETURN_CODE 77
    ENVIRONMENT "${pw_entorno}")
endif()
