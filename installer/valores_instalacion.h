// SPDX-License-Identifier: MIT
// The values an installer is given that it must refuse rather than use: the install folder
// (/D=, INSTALLDIR) and the machine's board setting (/TABLERO=, TABLERO). Plain string
// rules, without Windows calls, so that the NSIS installer's helper, the MSI's custom
// action and the tests read them alike.
#pragma once

#include <cstdint>
#include <string>

// Why an install folder cannot be used as given; 0 when it can. These are also
// valores.exe's exit codes, which the NSIS installer turns into its reasons.
enum MotivoCarpeta : int32_t {
  CARPETA_VALE = 0,
  CARPETA_VACIA = 1,      // nothing given
  CARPETA_RELATIVA = 2,   // not C:\... nor \\server\share\...
  CARPETA_RESERVADA = 3,  // a device name: CON, NUL, AUX, PRN, COMn, LPTn (any extension)
  CARPETA_PUNTO = 4,      // a name ending in a dot or a space, which Windows drops
  CARPETA_CARACTER = 5,   // a character Windows forbids in names: < > : " | ? * or a control
};

int32_t motivo_carpeta(const std::wstring& ruta);

// True for the forms io.dll drives (io/seleccion.cpp, io/flujo/transporte_win32.cpp):
// "sim", "pipe:NAME", "COMn" (1..255) and "COMn,baud=N" (300..4000000), at most 255
// characters, no control character and no quote.
bool tablero_valido(const std::wstring& valor);
