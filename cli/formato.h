// SPDX-License-Identifier: MIT
// The one help layout of every tool: "usage:" once, first (the tool's own usage lines when
// it gives them, else CLI11's), then the description, the arguments, the options, the
// verbs and the footer, every heading in the user's language.
#pragma once

#include <CLI/CLI.hpp>

#include <map>
#include <memory>
#include <string>

class FormatoRuzi : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string nombre,
                        CLI::AppFormatMode modo) const override;
  std::string make_usage(const CLI::App* app, std::string nombre) const override;
  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode modo) const override;
  std::string make_option_opts(const CLI::Option* opcion) const override;
  std::string make_group(std::string grupo, bool posicional,
                         std::vector<const CLI::Option*> opciones) const override;
  // The usage lines of `app` (without "usage:"), one per line.
  void poner_uso(const CLI::App* app, const std::string& lineas) { usos_[app] = lineas; }

 private:
  std::map<const CLI::App*, std::string> usos_;
};
