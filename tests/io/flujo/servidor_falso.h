// SPDX-License-Identifier: MIT
// A scripted board server for the client's tests and benchmarks: the far end of a
// socketpair or a pty, driven by the test step by step, that keeps every byte the client
// sent it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "protocolo_flujo.h"

typedef std::vector<uint8_t> Bytes;

inline Bytes operator+(Bytes a, const Bytes& b) {
  for (uint8_t x : b) a.push_back(x);
  return a;
}

Bytes trama(uint8_t tipo, const Bytes& datos);
// The announcement of a board server: magic, version, class, limits, flags.
Bytes anuncio(uint8_t mayor = 1, uint8_t clase = FLUJO_CLASE_SIMULADO,
              uint8_t banderas = FLUJO_ANUNCIO_VARIOS, const char* magia = "RUZI",
              uint8_t max_ops = FLUJO_MAX_OPERACIONES);

struct TramaRecibida {
  uint8_t tipo = 0;
  Bytes datos;
};

struct ServidorFalso {
  int fd = -1;
  Bytes recibido;      // every byte the client sent
  FlujoReceptor rx{};  // its frames, as they came
  std::vector<TramaRecibida> pendientes;

  explicit ServidorFalso(int descriptor);
  ~ServidorFalso();
  bool mandar(const Bytes& b);  // false when the client has gone
  // The next frame from the client within ms; false on silence or a closed stream.
  bool siguiente(TramaRecibida* t, int32_t ms);
  // Reads what the client still sends until it closes or ms pass; true when it closed.
  bool hasta_cierre(int32_t ms);
  // The types of every whole frame the client sent, as "HOLA LEER ...".
  std::string tipos() const;
  // Opens a session as tablero servir would: announces, waits for HOLA, accepts.
  bool aceptar(const Bytes& anunciado);
  // Answers board messages from a register file until the client closes or ms pass:
  // LEER, ESCRIBIR, LOTE, PING, RETENER/SOLTAR (ignored); false on anything else. What
  // it did is kept, as "W890:7 R889:112 [a batch] { a hold } PING ADIOS".
  bool servir(uint8_t registros[3], int32_t ms);
  std::string acciones();  // safe while servir runs on another thread

 private:
  std::mutex cerrojo_hecho;
  std::string hecho;
  void anotar(const std::string& a);
};

std::string nombre_tipo(uint8_t tipo);
