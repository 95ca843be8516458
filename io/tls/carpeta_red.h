// SPDX-License-Identifier: MIT
// The network server's and client's files: the user's own folder for them
// (POSIX: $XDG_CONFIG_HOME/ruzi, else ~/.config/ruzi, mode 0700; Windows: %APPDATA%\ruzi,
// the roaming profile's, which only its user may open) and secrets kept in files of mode
// 0600 that are ours (our user, a regular file, no link) or not read at all. carpeta_red.cpp
// is POSIX's, carpeta_red_win32.cpp Windows' (there a file is ours when it is a plain file,
// no link or junction: the profile's own permissions keep others out).
#pragma once

#include <string>

#ifdef _WIN32
#define RED_SEPARADOR "\\"
#else
#define RED_SEPARADOR "/"
#endif

// The folder, made when missing. "" (and a reason in `error`) when it cannot be had or is
// not ours (another user's, a link, wider than 0700 for others to write).
std::string red_carpeta(std::string* error);

// Reads a file of ours of at most `maximo` bytes: our user's, regular, not a link, no
// access for others (a wider mode is refused: a secret others could read is no longer
// one). False with a reason when it is missing (errno ENOENT kept in *falta) or not ours.
bool red_leer_secreto(const std::string& ruta, std::string& contenido, size_t maximo,
                      std::string* error, bool* falta = nullptr);

// Writes a new file, mode 0600, that must not exist yet (never truncates one).
bool red_crear_secreto(const std::string& ruta, const std::string& contenido, std::string* error);

// Replaces a file of ours by a new one whole (a temporary file renamed over it); a file
// there that is not ours is left as it is and refused.
bool red_reemplazar_secreto(const std::string& ruta, const std::string& contenido,
                            std::string* error);
