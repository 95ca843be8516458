// SPDX-License-Identifier: MIT
// The live view's HTTPS server: HTTP/1.1 over TLS, one request per connection, every
// bound ours. A connection must bring its whole request (TLS, headers and body) within
// HTTP_PLAZO_MS; the header part is at most HTTP_MAX_CABECERAS bytes in
// HTTP_MAX_LINEAS lines (else 431), the body HTTP_MAX_CUERPO (else 413); connections
// count in all and per peer address, and those still bringing their request apart again,
// each bound refused at once (closed) when it is full. So memory stays bounded under any
// flood: each connection holds at most its request's bytes, its TLS state and a thread.
// A handler answers at once, or turns its answer into a stream (Server-Sent Events) that
// its own thread writes while the peer reads: a peer that does not take its bytes within
// 2 s is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

constexpr int32_t HTTP_PLAZO_MS = 3000;
constexpr int32_t HTTP_MAX_CABECERAS = 8192;
constexpr int32_t HTTP_MAX_LINEAS = 64;
constexpr int32_t HTTP_MAX_CUERPO = 4096;
constexpr int32_t HTTP_MAX_CONEXIONES = 200;    // in all, streams included
constexpr int32_t HTTP_MAX_POR_DIRECCION = 24;  // from one peer address, streams included
constexpr int32_t HTTP_MAX_LEYENDO = 64;        // still bringing their request, in all
constexpr int32_t HTTP_MAX_LEYENDO_POR_DIRECCION = 8;

struct PeticionHttp {
  std::string metodo, ruta, cuerpo, direccion;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  // The first header of that name (any case), "" when none.
  std::string cabecera(const char* nombre) const;
  // A form field of the body (application/x-www-form-urlencoded), decoded; whether it is there.
  bool parametro(const char* nombre, std::string* valor) const;
};

struct RespuestaHttp {
  int32_t estado = 404;
  std::string tipo = "text/plain", cuerpo;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  // A stream: called again and again; each call puts its text in *texto (may be empty)
  // and returns false to end. al_cerrar runs once the stream is over, however it ended.
  std::function<bool(std::string* texto)> flujo;
  std::function<void()> al_cerrar;
};

using ManejadorHttp = std::function<void(const PeticionHttp&, RespuestaHttp&)>;
struct RutaHttp {
  const char* metodo;
  const char* ruta;
  ManejadorHttp manejador;
};

// Listens on direccion:puerto (0: the system picks one) with the PEM certificate and key,
// serving `rutas` from threads of its own. False with a reason. The port in *puerto_real.
bool http_arrancar(const std::string& direccion, int32_t puerto, const std::string& certificado,
                   const std::string& clave, std::vector<RutaHttp> rutas, int32_t* puerto_real,
                   std::string* error);
// Stops listening; streams see their end at their next call.
void http_parar();
bool http_parando();
