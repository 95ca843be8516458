// SPDX-License-Identifier: MIT
#include "destino_red.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "texto_io.h"

// Splits a destination into host and port, rebuilds the name used for pinning, and repeats
// connection attempts that the server turned away. Splitting strips the brackets of an IPv6 host
// and red_quien puts them back, so a name has one form.
bool red_partir_destino(const std::string& s, std::string& host, std::string& puerto) {
  if (!s.empty() && s[0] == '[') {
    size_t fin = s.find(']');
    if (fin == std::string::npos || fin + 1 >= s.size() || s[fin + 1] != ':') return false;
    // For "[::1]:7000", fin is 4: the host is "::1" and the port starts at index 6.
    host = s.substr(1, fin - 1);
    puerto = s.substr(fin + 2);
  } else {
    size_t dos = s.rfind(':');
    if (dos == std::string::npos || dos == 0) return false;
    host = s.substr(0, dos);
    puerto = s.substr(dos + 1);
  }
  if (puerto.empty() || puerto.size() > 5 || host.size() > 253) return false;
  for (char c : puerto)
    if (c < '0' || c > '9') return false;
  return std::atoi(puerto.c_str()) > 0 && std::atoi(puerto.c_str()) < 65536;
}

std::string red_quien(const std::string& host, const std::string& puerto) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + puerto;
}

bool red_reintentar(IntentoTls intento, void* datos, std::string* error) {
  int32_t pausa = 100;
  for (auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
    bool apartada = false;
    if (intento(datos, &apartada, error)) return true;
    if (!apartada) return false;
    // Checked before sleeping, so no pause runs past the deadline. Pauses go 100, 200, 400, 800,
    // then 1000 ms.
    if (std::chrono::steady_clock::now() + std::chrono::milliseconds(pausa) > hasta) {
      *error =
          _("the server turned the connection away before TLS: it takes no more connections now; "
            "try again");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pausa));
    pausa = pausa < 800 ? pausa * 2 : 1000;
  }
}
