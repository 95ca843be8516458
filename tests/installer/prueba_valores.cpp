// SPDX-License-Identifier: MIT
// The install folder and the board setting the installers refuse, and those they take.
#include <gtest/gtest.h>

#include <string>

#include "valores_instalacion.h"

namespace {

// One row holds a path as the user might type it and the exact code motivo_carpeta must give.
// Acceptance is a code too, so good and bad paths share one table and one comparison, and a
// refusal for the wrong reason also fails.
struct CasoCarpeta {
  const wchar_t* ruta;
  int32_t motivo;
};

TEST(CarpetaInstalacion, TakesFullPathsAndRefusesWhatWindowsWouldChangeOrNotMake) {
  // Names are judged folder by folder, not only the last: nul is refused in the middle of
  // C:\nul\Ruzi, and so is the space that ends "Ruzi " before \x. The steps . and .. pass although
  // they end in a dot. A device name counts without its extension and the spaces before it, so
  // "nul .x" is reserved, while com10 passes because only one digit makes a port name. The ? in
  // \\?\C:\Ruzi gives the character code, though the path starts like a network share.
  const CasoCarpeta casos[] = {
      {L"C:\\Ruzi", CARPETA_VALE},
      {L"C:\\Aula 3\\Ruzi\\", CARPETA_VALE},
      {L"c:/Ruzi", CARPETA_VALE},
      {L"C:\\x\\..\\Ruzi", CARPETA_VALE},  // made full (and compared) afterwards
      {L"C:\\.\\Ruzi", CARPETA_VALE},
      {L"\\\\servidor\\aula\\Ruzi", CARPETA_VALE},
      {L"C:\\Aula ñ\\Ruzi", CARPETA_VALE},
      {L"C:\\Ruzi\\console", CARPETA_VALE},  // only the name itself is a device
      {L"C:\\Ruzi\\com10", CARPETA_VALE},
      {L"C:\\Ruzi\\lpt", CARPETA_VALE},
      {L"", CARPETA_VACIA},
      {L"Ruzi", CARPETA_RELATIVA},
      {L".\\Ruzi", CARPETA_RELATIVA},
      {L"C:Ruzi", CARPETA_RELATIVA},
      {L"\\Ruzi", CARPETA_RELATIVA},
      {L"\\\\servidor", CARPETA_RELATIVA},
      {L"\\\\servidor\\", CARPETA_RELATIVA},
      {L"C:\\Ruzi\\con", CARPETA_RESERVADA},
      {L"C:\\Ruzi\\CON", CARPETA_RESERVADA},
      {L"C:\\nul\\Ruzi", CARPETA_RESERVADA},
      {L"C:\\Ruzi\\aux.txt", CARPETA_RESERVADA},
      {L"C:\\Ruzi\\prn", CARPETA_RESERVADA},
      {L"C:\\Ruzi\\com1", CARPETA_RESERVADA},
      {L"C:\\Ruzi\\LPT1", CARPETA_RESERVADA},
      {L"C:\\Ruzi\\lpt9.log", CARPETA_RESERVADA},
      {L"C:\\Ruzi\\com\u00b9", CARPETA_RESERVADA},
      {L"C:\\Ruzi\\nul .x", CARPETA_RESERVADA},
      {L"C:\\Ruzi.", CARPETA_PUNTO},
      {L"C:\\Ruzi \\x", CARPETA_PUNTO},
      {L"C:\\Aula 3 \\Ruzi", CARPETA_PUNTO},
      {L"C:\\Ruzi...", CARPETA_PUNTO},
      {L"C:\\Ru<zi", CARPETA_CARACTER},
      {L"C:\\Ru>zi", CARPETA_CARACTER},
      {L"C:\\Ruzi\\a:b", CARPETA_CARACTER},
      {L"C:\\Ru\"zi", CARPETA_CARACTER},
      {L"C:\\Ru|zi", CARPETA_CARACTER},
      {L"C:\\Ru?zi", CARPETA_CARACTER},
      {L"C:\\Ru*zi", CARPETA_CARACTER},
      {L"C:\\Ru\tzi", CARPETA_CARACTER},
      {L"\\\\?\\C:\\Ruzi", CARPETA_CARACTER},
  };
  for (const CasoCarpeta& c : casos) {
    std::wstring r(c.ruta);
    // The narrowed copy is only for the failure message; the check itself gets the wide text.
    EXPECT_EQ(motivo_carpeta(r), c.motivo) << std::string(r.begin(), r.end());
  }
}

TEST(TableroInstalacion, TakesOnlyWhatIoDllDrives) {
  // Both ends of each range are taken: COM1 and COM255, baud 300 and 4000000. The case of COM and
  // pipe: does not matter, but sim must be lower case, as SIM is among the refused values below.
  const wchar_t* validos[] = {L"sim",
                              L"COM1",
                              L"COM3",
                              L"com3",
                              L"COM255",
                              L"COM3,baud=300",
                              L"COM3,baud=4000000",
                              L"pipe:tablero",
                              L"PIPE:Aula 3",
                              L"pipe:a\\b"};
  for (const wchar_t* v : validos) {
    std::wstring s(v);
    EXPECT_TRUE(tablero_valido(s)) << std::string(s.begin(), s.end());
  }
  // COM0, COM256, 299 and 4000001 lie one step outside the ranges. "COM 3" and COM+3 hold the
  // number to bare digits, since the usual C conversions would skip the space or take the sign.
  const wchar_t* malos[] = {L"",
                            L"SIM",
                            L"LPT1",
                            L"0x378",
                            L"COM",
                            L"COM0",
                            L"COM256",
                            L"COM 3",
                            L"COM+3",
                            L"COM3,",
                            L"COM3,baud=",
                            L"COM3,baud=299",
                            L"COM3,baud=4000001",
                            L"COM3,baud=9600x",
                            L"COM3;baud=9600",
                            L"pipe:",
                            L"\"COM3\"",
                            L"COM3\"",
                            L"pipe:a\tb",
                            L"pipe:a\nb",
                            L"pipe:a\x7f",
                            L"unix:/tmp/t",
                            L"/dev/ttyACM0"};
  for (const wchar_t* v : malos) {
    std::wstring s(v);
    EXPECT_FALSE(tablero_valido(s)) << std::string(s.begin(), s.end());
  }
  // io.dll's limit: 255 characters are taken, 256 are not.
  EXPECT_TRUE(tablero_valido(L"pipe:" + std::wstring(250, L'a')));
  // The prefix counts towards the limit: pipe: is 5 characters, so 250 more make 255 and 251 make
  // 256.
  EXPECT_FALSE(tablero_valido(L"pipe:" + std::wstring(251, L'a')));
}

}  // namespace
