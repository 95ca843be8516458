// SPDX-License-Identifier: MIT
// Helpers of the network server's tests: the server as a child process on loopback with
// a folder of its own, and a raw TLS client that speaks frames byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

struct ServidorRed {
  int pid = -1;
  int salida = -1;      // its standard output and error
  std::string carpeta;  // its XDG_CONFIG_HOME
  std::string lineas;   // what it printed up to its ready line
  int32_t puerto = 0, puerto_vista = 0;
  std::string codigo;  // the class code
  std::string ficha_docente, ficha_espectador;
  std::vector<std::string> fichas;  // the student tokens
};
// Starts `tablero servir --network 127.0.0.1:PORT` with `extra` arguments; waits for its
// ready line (10 s at most). puerto 0: any free one. carpeta "" : a new one.
bool arrancar_servidor(ServidorRed& s, const std::vector<std::string>& extra = {},
                       int32_t puerto = 0, const std::string& carpeta = "");
// SIGTERM, then waits; returns what it printed afterwards.
std::string parar_servidor(ServidorRed& s);

struct Trama {
  int tipo;  // -1 nothing in time, -2 the stream ended
  std::vector<uint8_t> datos;
};

class ClienteCrudo {
 public:
  ~ClienteCrudo();
  // desde: the loopback address to connect from ("": any); buzon: its receive buffer
  // in bytes (0: the system's), small for a peer that stalls soon.
  bool conectar(int32_t puerto, bool tls = true, const std::string& desde = "", int buzon = 0);
  bool enviar(uint8_t tipo, const std::vector<uint8_t>& datos);
  bool enviar_bytes(const std::vector<uint8_t>& b);
  Trama recibir(int ms = 3000);
  // Raw bytes (HTTP): what came first within ms; -1 nothing in time, -2 closed.
  int recibir_bytes(std::string& out, int ms);
  // Frames until one of `tipo` (skipping others, e.g. ESPERA); returns it.
  Trama esperar_tipo(int tipo, int ms = 5000, std::vector<Trama>* vistas = nullptr);
  // FICHA then HOLA (fail-safe off); the first frame after the ANUNCIO.
  Trama entrar(const std::string& ficha);
  void cerrar();  // TLS close_notify, then close
  void cortar();  // the socket closed without a word (a process killed)
  int fd = -1;

 private:
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  std::vector<uint8_t> buf;
};

// A process's resident memory in KB (-1 when it cannot be read).
int64_t memoria_kb(int pid);
// Whether memory bounds mean anything here: a sanitizer's shadow and quarantine grow any
// process its own way (its figures are printed, not judged).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MEMORIA_MEDIBLE = false;
#else
constexpr bool MEMORIA_MEDIBLE = true;
#endif

// Waits up to ms for the board's outputs to be `valor`.
bool esperar_salidas(uint8_t valor, int ms = 5000);
