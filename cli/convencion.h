// SPDX-License-Identifier: MIT
// The one command-line convention of every tool: -h/--help on standard output with exit 0,
// -V/--version with the project's version, and a usage error that names the argument and
// what was expected, on standard error with exit 2. Numbers are decimal unless written 0x...
// or 0b...; bytes are shown one way everywhere: "0x05 (lines 1,3)".
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#ifndef RUZI_VERSION
#define RUZI_VERSION "0"
#endif

constexpr int CLI_USO = 2;  // exit status of a usage error

// -h/--help, -V/--version, the help layout (formato.h) and the failure message in our
// words (errores.h), for a tool called `programa`. Call it before adding verbs.
void cli_preparar(CLI::App& app, const char* programa);

// The tool's own usage lines, shown after "usage:" in place of CLI11's (several lines:
// one per form of the command).
void cli_uso(CLI::App& app, const std::string& lineas);

// "Run 'PROGRAMA --help' for usage.", in the user's language.
std::string cli_pista(const char* programa);
// A usage error found by the tool itself, in the one form: "PROGRAMA: QUE" and the hint on
// standard error. Returns CLI_USO.
int cli_mal_uso(const char* programa, const std::string& que);

// Parses argv. Returns -1 when the tool goes on, else its exit status (0 after help or
// version, CLI_USO after a usage error, whose message is already printed).
int cli_analizar(CLI::App& app, int argc, char** argv);

// Checks and rewrites a number in minimo..maximo to plain decimal, so that CLI11 converts
// it without its own octal rule; the error names the range.
CLI::Validator cli_numero(int64_t minimo, int64_t maximo);
// The same for a real number (no hex), e.g. an axis position 0..1.
CLI::Validator cli_real(double minimo, double maximo);

// A byte with the lines it has set, the one form every tool prints: "0x05 (lines 1,3)",
// "0x00 (none)".
std::string cli_byte(uint8_t byte);
// The lines set in a byte, lowest first: "1,3", or "none".
std::string cli_lineas(uint8_t byte);
