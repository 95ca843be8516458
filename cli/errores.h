// SPDX-License-Identifier: MIT
// CLI11's usage errors in our words and the user's language: what was wrong, naming the
// argument as the user wrote it, in single quotes.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

// The message for a failed parse of `app` (without the tool's name or the hint). An
// unexpected argument is said first, even when CLI11 met a missing one before it.
std::string cli_mensaje_error(const CLI::App* app, const CLI::Error& e);
