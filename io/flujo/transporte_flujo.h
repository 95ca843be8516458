// SPDX-License-Identifier: MIT
// The byte streams the board client speaks over, and the few system services it needs
// (a clock, a sleep, one background thread). POSIX: a Unix-domain socket (unix:PATH), an
// inherited descriptor (fd:N), a serial device (any tty: /dev/ttyACM0, /dev/ttyUSB0...).
// Windows: a named pipe (pipe:NAME, \\.\pipe\NAME) and a serial port (COMn).
//
// No call waits longer than the time it is given; none raises SIGPIPE.
#pragma once

#include <cstdint>

struct Transporte {
  intptr_t manejador = -1;    // the descriptor (POSIX) or HANDLE (Windows); -1 when closed
  int32_t serie = 0;          // 1 on a serial link (longer announcement wait, frame time-outs)
  int32_t socket = 0;         // 1 on a socket (POSIX: send with MSG_NOSIGNAL)
  int32_t tls = 0;            // 1 on tls:// (POSIX: the TLS module pumps it; Windows: Schannel)
  int32_t ocupado = 0;        // 1: a serial device another program holds (not opened)
  int32_t exclusivo = 0;      // 1: we set the tty's exclusive mode (given back at close)
  int32_t baudios = 0;        // a serial link's rate now
  int32_t baudios_dados = 0;  // 1: the user named the rate (",baud=N"): it is never changed
  int32_t ocupante = 0;       // the pid that holds a device's lock file (ocupado), 0: unknown
  char cerrojo[256] = "";     // the lock file we made for a serial device ("" none)
};

// What IO_BOARD names, as far as the stream client is concerned.
enum ClaseDestino {
  DESTINO_OTRO = 0,  // not a stream: the caller picks another board
  DESTINO_FLUJO = 1  // a stream this client opens (socket, descriptor, pipe, serial device)
};
// Classifies destino without writing anything. A tty device is opened here (O_NOCTTY,
// non-blocking, raw) and kept in *t, because only an open descriptor says it is a tty;
// the others are opened by transporte_abrir. A device that is not a tty is left to ppdev.
// A tty is taken for this program alone (its UUCP lock file, flock and TIOCEXCL); one
// another program holds is left (or closed again) untouched, and transporte_abrir says who
// holds it.
ClaseDestino transporte_clasificar(const char* destino, Transporte* t);

// Opens what destino names (unless transporte_clasificar already did). False with a
// one-line reason in error.
bool transporte_abrir(const char* destino, Transporte* t, char* error, int32_t largo);

// Up to max bytes, waiting at most ms milliseconds for the first one: >0 bytes read,
// 0 nothing came in time, -1 the stream closed or failed.
int32_t transporte_leer(Transporte* t, uint8_t* buf, int32_t max, int32_t ms);

// All n bytes within ms milliseconds, or false (closed, failed, or the peer does not read).
bool transporte_escribir(Transporte* t, const uint8_t* datos, int32_t n, int32_t ms);

// A serial link's rate, once what was written has gone out; false when it cannot be set.
bool transporte_velocidad(Transporte* t, int32_t baudios);

// Closes the stream (writes nothing), giving back a tty's exclusive mode and lock file.
void transporte_cerrar(Transporte* t);
// The same in a child after fork: its copy goes, the parent keeps the device (and its lock
// file) as it was.
void transporte_soltar_copia(Transporte* t);

// The token for a network server into ficha (NUL-terminated): its length, 0 when none is
// set (error says why when one was set but could not be read, else ""). Built with TLS
// only (RUZI_TLS): POSIX asks the TLS module, Windows reads it itself (io/tls/ficha_red.h).
int32_t flujo_ficha_red(char* ficha, int32_t largo, char* error, int32_t largo_error);

// Milliseconds of a steady clock; a sleep.
int64_t flujo_ahora_ms();
void flujo_dormir_ms(int32_t ms);

// The client's one background thread (the keep-alive): started at most once at a time.
// flujo_hilo_esperar waits for it to end (the caller has told it to stop). On Windows the
// thread keeps the library loaded while it runs and is never waited for in DllMain.
bool flujo_hilo_lanzar(void (*cuerpo)());
void flujo_hilo_esperar();
// False when the thread was started and has been ended from outside (Windows: killed by
// the process's end before the libraries' own ends run); true otherwise.
bool flujo_hilo_sigue();
// In a child process after fork: the thread is not there; forget it.
void flujo_hilo_olvidar();
