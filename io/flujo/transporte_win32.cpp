// SPDX-License-Identifier: MIT
// The client's streams on Windows: a named pipe (pipe:NAME, \\.\pipe\NAME) and a serial
// port (COMn[,baud=N], \\.\COMn, raw 8N1), both overlapped so that every read and write
// has a time-out, and a network server (tls://HOST:PORT, Schannel: io/tls); the clock,
// the sleep and the keep-alive thread.
#include "transporte_flujo.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "texto_io.h"
#ifdef RUZI_TLS
#include "cliente_schannel.h"
#include "ficha_red.h"
#endif

namespace {

enum : int32_t { BAUDIOS_POR_OMISION = 115200 };

bool empieza(const char* s, const char* prefijo) {
  return _strnicmp(s, prefijo, std::strlen(prefijo)) == 0;
}

// COMn or COMn,baud=N: the port's number and the rate (0: the default); false otherwise.
bool puerto_com(const char* destino, int32_t* numero, int32_t* baudios) {
  if (!empieza(destino, "COM")) return false;
  const char* p = destino + 3;
  char* fin = nullptr;
  long n = std::strtol(p, &fin, 10);
  if (fin == p || n < 1 || n > 255) return false;
  *numero = static_cast<int32_t>(n);
  *baudios = 0;
  if (!*fin) return true;
  if (std::strncmp(fin, ",baud=", 6) != 0) return false;
  const char* b = fin + 6;
  long v = std::strtol(b, &fin, 10);
  if (fin == b || *fin || v < 300 || v > 4000000) return false;
  *baudios = static_cast<int32_t>(v);
  return true;
}

HANDLE manejador(Transporte* t) { return reinterpret_cast<HANDLE>(t->manejador); }

int32_t restante(int64_t limite) {
  int64_t r = limite - flujo_ahora_ms();
  return r < 0 ? 0 : static_cast<int32_t>(r);
}

// One overlapped read or write, waited for at most ms: bytes moved, or -1 on failure.
int32_t esperar_operacion(HANDLE h, OVERLAPPED* ov, BOOL hecho, int32_t ms) {
  DWORD n = 0;
  if (!hecho) {
    if (GetLastError() != ERROR_IO_PENDING) return -1;
    if (WaitForSingleObject(ov->hEvent, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
      CancelIo(h);
      // Waits for the cancellation: the buffer must not be written after we return.
      if (!GetOverlappedResult(h, ov, &n, TRUE))
        return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
      return static_cast<int32_t>(n);
    }
  }
  if (!GetOverlappedResult(h, ov, &n, FALSE)) return -1;
  return static_cast<int32_t>(n);
}

}  // namespace

ClaseDestino transporte_clasificar(const char* destino, Transporte* t) {
  transporte_cerrar(t);
  int32_t n, b;
  if (empieza(destino, "pipe:") || empieza(destino, "unix:") || empieza(destino, "fd:") ||
      empieza(destino, "tls://") || puerto_com(destino, &n, &b))
    return DESTINO_FLUJO;
  return DESTINO_OTRO;
}

bool transporte_abrir(const char* destino, Transporte* t, char* error, int32_t largo) {
  error[0] = '\0';
  char ruta[300];
  int32_t numero = 0, baudios = 0;
  const bool serie = puerto_com(destino, &numero, &baudios);
  if (empieza(destino, "tls://")) {
#ifdef RUZI_TLS
    std::string fallo;
    ConexionTls* c = schannel_abrir(destino + 6, &fallo);
    if (!c) {
      std::snprintf(error, largo, "%s", fallo.c_str());
      return false;
    }
    t->manejador = reinterpret_cast<intptr_t>(c);
    t->tls = 1;
    t->serie = 0;
    t->socket = 1;
    return true;
#else
    std::snprintf(error, largo, "%s", _("this io library was built without TLS"));
    return false;
#endif
  }
  if (empieza(destino, "pipe:")) {
    if (!destino[5] || std::strlen(destino + 5) > 256 || std::strpbrk(destino + 5, "\\/")) {
      std::snprintf(error, largo, "%s", _("the pipe's name is empty, too long or holds a slash"));
      return false;
    }
    std::snprintf(ruta, sizeof ruta, "\\\\.\\pipe\\%s", destino + 5);
  } else if (serie) {
    std::snprintf(ruta, sizeof ruta, "\\\\.\\COM%d", static_cast<int>(numero));
  } else {
    std::snprintf(
        error, largo, "%s",
        _("unix: and fd: are for Linux; on Windows use pipe:NAME, COMn or tls://HOST:PORT"));
    return false;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int intento = 0; intento < 2; ++intento) {
    h = CreateFileA(ruta, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE || serie || GetLastError() != ERROR_PIPE_BUSY) break;
    WaitNamedPipeA(ruta, 2000);  // every instance busy: wait a moment for one, once
  }
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND)
      std::snprintf(error, largo, "%s",
                    serie ? _("no such serial port")
                          : _("no such pipe (is the board server running?)"));
    else if (e == ERROR_ACCESS_DENIED)
      std::snprintf(error, largo, "%s",
                    _("access denied (another program may have the port open)"));
    else if (e == ERROR_PIPE_BUSY)
      std::snprintf(error, largo, "%s", _("the board server takes no more connections now"));
    else
      std::snprintf(error, largo, _("cannot open it (Windows error %lu)"),
                    static_cast<unsigned long>(e));
    return false;
  }
  if (serie) {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS to;
    std::memset(&to, 0, sizeof to);
    // A read returns 1 ms after the last byte that came, or after 1 s with none. (The
    // documented "return at once" pair, MAXDWORD and MAXDWORD, is not honoured by Wine's
    // serial ports: its reads then wait for the whole buffer, and a bridge's answers never
    // come in time.)
    to.ReadIntervalTimeout = 1;
    to.ReadTotalTimeoutMultiplier = 0;
    to.ReadTotalTimeoutConstant = 1000;
    to.WriteTotalTimeoutConstant = 1000;
    bool bien = GetCommState(h, &dcb) != 0;
    if (bien) {
      t->baudios_dados = baudios != 0;
      t->baudios = baudios ? baudios : BAUDIOS_POR_OMISION;
      dcb.BaudRate = static_cast<DWORD>(t->baudios);
      dcb.ByteSize = 8;
      dcb.Parity = NOPARITY;
      dcb.StopBits = ONESTOPBIT;
      dcb.fBinary = TRUE;
      dcb.fParity = FALSE;
      dcb.fOutxCtsFlow = FALSE;
      dcb.fOutxDsrFlow = FALSE;
      dcb.fDtrControl = DTR_CONTROL_ENABLE;
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
      dcb.fDsrSensitivity = FALSE;
      dcb.fOutX = FALSE;
      dcb.fInX = FALSE;
      dcb.fNull = FALSE;
      dcb.fAbortOnError = FALSE;
      bien = SetCommState(h, &dcb) && SetCommTimeouts(h, &to);
    }
    if (!bien) {
      std::snprintf(error, largo, _("cannot set the serial port to raw 8N1 (Windows error %lu)"),
                    static_cast<unsigned long>(GetLastError()));
      CloseHandle(h);
      return false;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);  // bytes from before we opened are not ours
  }
  t->manejador = reinterpret_cast<intptr_t>(h);
  t->serie = serie ? 1 : 0;
  t->socket = 0;
  return true;
}

int32_t transporte_leer(Transporte* t, uint8_t* buf, int32_t max, int32_t ms) {
  if (t->manejador == -1) return -1;
#ifdef RUZI_TLS
  if (t->tls) return schannel_leer(reinterpret_cast<ConexionTls*>(t->manejador), buf, max, ms);
#endif
  HANDLE h = manejador(t);
  int64_t limite = flujo_ahora_ms() + ms;
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!ov.hEvent) return -1;
  int32_t r;
  for (;;) {
    ResetEvent(ov.hEvent);
    BOOL hecho = ReadFile(h, buf, static_cast<DWORD>(max), nullptr, &ov);
    r = esperar_operacion(h, &ov, hecho, restante(limite));
    if (r < 0) {
      r = -1;  // a broken pipe, a serial port gone
      break;
    }
    if (r > 0 || restante(limite) == 0) break;
    // A serial read that timed out empty: try again within our own time.
  }
  CloseHandle(ov.hEvent);
  return r;
}

bool transporte_escribir(Transporte* t, const uint8_t* datos, int32_t n, int32_t ms) {
  if (t->manejador == -1) return false;
#ifdef RUZI_TLS
  if (t->tls) return schannel_escribir(reinterpret_cast<ConexionTls*>(t->manejador), datos, n, ms);
#endif
  HANDLE h = manejador(t);
  int64_t limite = flujo_ahora_ms() + ms;
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!ov.hEvent) return false;
  bool bien = true;
  while (bien && n > 0) {
    ResetEvent(ov.hEvent);
    BOOL hecho = WriteFile(h, datos, static_cast<DWORD>(n), nullptr, &ov);
    int32_t k = esperar_operacion(h, &ov, hecho, restante(limite));
    if (k <= 0) {
      bien = false;
    } else {
      datos += k;
      n -= k;
    }
  }
  CloseHandle(ov.hEvent);
  return bien;
}

void transporte_cerrar(Transporte* t) {
#ifdef RUZI_TLS
  if (t->tls && t->manejador != -1) {
    schannel_cerrar(reinterpret_cast<ConexionTls*>(t->manejador));
    t->manejador = -1;
  }
#endif
  if (t->manejador != -1) CloseHandle(manejador(t));
  t->manejador = -1;
  t->serie = 0;
  t->socket = 0;
  t->tls = 0;
  t->baudios = t->baudios_dados = 0;
}

void transporte_soltar_copia(Transporte* t) { transporte_cerrar(t); }

bool transporte_velocidad(Transporte* t, int32_t baudios) {
  HANDLE h = manejador(t);
  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (t->manejador == -1 || !FlushFileBuffers(h) || !GetCommState(h, &dcb)) return false;
  dcb.BaudRate = static_cast<DWORD>(baudios);
  if (!SetCommState(h, &dcb)) return false;
  t->baudios = baudios;
  return true;
}

#ifdef RUZI_TLS
int32_t flujo_ficha_red(char* ficha, int32_t largo, char* error, int32_t largo_error) {
  std::string fallo;
  std::string f = red_ficha(&fallo);
  std::snprintf(error, static_cast<size_t>(largo_error), "%s", fallo.c_str());
  if (static_cast<int32_t>(f.size()) >= largo) f.clear();
  std::snprintf(ficha, static_cast<size_t>(largo), "%s", f.c_str());
  return static_cast<int32_t>(f.size());
}
#endif

int64_t flujo_ahora_ms() { return static_cast<int64_t>(GetTickCount64()); }

void flujo_dormir_ms(int32_t ms) { Sleep(static_cast<DWORD>(ms)); }

namespace {
HANDLE hilo = nullptr;
HMODULE sujeta = nullptr;  // the library, kept loaded while the thread runs in it
void (*cuerpo_hilo)() = nullptr;

DWORD WINAPI arrancar(LPVOID) {
  cuerpo_hilo();
  // The library may be released while we run: we hold a reference, given back as we exit.
  if (sujeta) FreeLibraryAndExitThread(sujeta, 0);
  return 0;
}
}  // namespace

bool flujo_hilo_lanzar(void (*cuerpo)()) {
  if (hilo) return true;
  cuerpo_hilo = cuerpo;
  HMODULE m = nullptr;
  // A reference of the thread's own on the module its code is in (not the program).
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCSTR>(&arrancar), &m) &&
      m == GetModuleHandleA(nullptr)) {
    m = nullptr;  // linked into the program: nothing to hold
  }
  sujeta = m;
  hilo = CreateThread(nullptr, 0, arrancar, nullptr, 0, nullptr);
  if (!hilo && sujeta) {
    FreeLibrary(sujeta);
    sujeta = nullptr;
  }
  return hilo != nullptr;
}

void flujo_hilo_esperar() {
  if (!hilo) return;
  // At process end the thread is gone already and its handle signalled.
  if (GetThreadId(hilo) != GetCurrentThreadId()) WaitForSingleObject(hilo, 5000);
  CloseHandle(hilo);
  hilo = nullptr;
}

void flujo_hilo_olvidar() { hilo = nullptr; }

bool flujo_hilo_sigue() { return !hilo || WaitForSingleObject(hilo, 0) == WAIT_TIMEOUT; }
