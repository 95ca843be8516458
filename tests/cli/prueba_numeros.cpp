// SPDX-License-Identifier: MIT
// Number forms the tools accept and refuse, and the one way they print a byte.
#include <gtest/gtest.h>

#include "convencion.h"
#include "numeros.h"

namespace {

// Tests the reading of whole and real numbers, the printed form of a byte, and a usage error from
// parse to message. Each row of this type gives a text, its limits and the expected verdict, and
// one loop runs the rows through numero_leer. The last test goes through a CLI::App instead, to
// show that the same range rules reach the command line.
struct Caso {
  const char* texto;
  int64_t minimo, maximo;
  bool valido;
  int64_t valor;
};

// Refused rows carry 0 as a filler that is not compared. A leading zero does not mean octal:
// "0100" is 100, not 64, and "08" is valid.
const Caso CASOS[] = {
    {"0", 0, 255, true, 0},
    {"255", 0, 255, true, 255},
    {"256", 0, 255, false, 0},
    {"0100", 0, 255, true, 100},
    {"010", 0, 255, true, 10},
    {"08", 0, 255, true, 8},
    {"0x1F", 0, 255, true, 31},
    {"0XfF", 0, 255, true, 255},
    {"0b101", 0, 255, true, 5},
    {"0b", 0, 255, false, 0},
    {"0x", 0, 255, false, 0},
    {"0b102", 0, 255, false, 0},
    {"+3", 0, 255, false, 0},
    {"-0", 0, 255, false, 0},
    {" 3", 0, 255, false, 0},
    {"3 ", 0, 255, false, 0},
    {"", 0, 255, false, 0},
    {"abc", 0, 255, false, 0},
    {"3x", 0, 255, false, 0},
    {"-5", -10, 10, true, -5},
    {"-0x5", -10, 10, false, 0},
    {"99999999999999999999999", 0, 255, false, 0},
    {"9", 1, 8, false, 0},
    // Long hex and binary words are refused without overflowing on the way.
    {"0xFFFFFFFFFFFFFFFFFFFF", 0, 255, false, 0},
    {"0b11111111111111111111111111111111111111111111111111111111111111111111", 0, 255, false, 0},
    {"0x3FFFFFFFFFFFFFFF", 0, INT64_MAX, true, 0x3FFFFFFFFFFFFFFF},
};

TEST(Numeros, DecimalHexBinarioYNadaMas) {
  for (const Caso& c : CASOS) {
    // A start value that no row expects, so a reader that accepts a text without storing its
    // number fails the comparison.
    int64_t v = -12345;
    EXPECT_EQ(numero_leer(c.texto, c.minimo, c.maximo, &v), c.valido) << '"' << c.texto << '"';
    if (c.valido) {
      EXPECT_EQ(v, c.valor) << c.texto;
    }
  }
}

TEST(Numeros, Reales) {
  double v = 0;
  EXPECT_TRUE(real_leer("0.5", 0, 1, &v));
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_TRUE(real_leer("1", 0, 1, &v));
  // Some of these are refused for their form, not their size: 1e-3 would lie within 0..1. nan
  // needs its own refusal, since it compares as neither below 0 nor above 1.
  for (const char* malo : {"1.5", "-0.1", "nan", "inf", "1e-3", ".", "", " 0.5", "0.5.1"})
    EXPECT_FALSE(real_leer(malo, 0, 1, &v)) << malo;
}

TEST(Numeros, ByteConSusLineas) {
  EXPECT_EQ(cli_byte(0x05), "0x05 (lines 1,3)");
  EXPECT_EQ(cli_byte(0x00), "0x00 (none)");
  EXPECT_EQ(cli_byte(0x80), "0x80 (lines 8)");
}

TEST(Numeros, ErrorDeUsoNombraElArgumentoYSale2) {
  CLI::App app;
  cli_preparar(app, "prueba");
  int64_t n = 0;
  app.add_option("N", n, "a line")->required()->transform(cli_numero(1, 8));
  const char* arg[] = {"prueba", "9"};
  // Capture has to start before the parse, which writes the message, and lasts until
  // GetCapturedStderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(cli_analizar(app, 2, const_cast<char**>(arg)), CLI_USO);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("'9'"), std::string::npos) << err;
  EXPECT_NE(err.find("1..8"), std::string::npos) << err;
  EXPECT_NE(err.find("N"), std::string::npos) << err;

  CLI::App bueno;
  cli_preparar(bueno, "prueba");
  bueno.add_option("N", n, "a line")->required()->transform(cli_numero(1, 8));
  const char* arg2[] = {"prueba", "0x8"};
  // -1 means there is no exit code and the tool goes on. The count of 2 includes the program name.
  EXPECT_EQ(cli_analizar(bueno, 2, const_cast<char**>(arg2)), -1);
  EXPECT_EQ(n, 8);
}

}  // namespace
