// SPDX-License-Identifier: MIT
// The token a client sends to a network server, the same for both clients: from
// IO_BOARD_TOKEN, else from the file IO_BOARD_TOKEN_FILE (ours: carpeta_red.h), never from
// the command line.
#pragma once

#include <string>

// The token, "" when none is set (then `error` says why when one was set but could not be
// read).
std::string red_ficha(std::string* error);
