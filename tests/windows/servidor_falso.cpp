// SPDX-License-Identifier: MIT
// A board server on a named pipe that goes wrong on purpose once the session is open, for
// the board-problem boxes: it announces itself, accepts the HOLA, then at the client's
// first message after that
//   calla   says nothing more (the client's next read waits its time and gives up)
//   cierra  closes the pipe
//   fin     ends the turn (FIN_TURNO: the time ran out), says ADIOS and closes
// and waits for the next client, so a client that retries meets the same. Ends when
// killed, or after 120 s.
//   servidor_falso.exe NAME calla|cierra|fin
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "protocolo_flujo.h"

namespace {

bool poner(HANDLE h, uint8_t tipo, const uint8_t* datos, uint8_t len) {
  uint8_t t[FLUJO_MAX_TRAMA];
  int n = flujo_armar(t, tipo, datos, len);
  DWORD escritos = 0;
  return WriteFile(h, t, static_cast<DWORD>(n), &escritos, nullptr) &&
         escritos == static_cast<DWORD>(n);
}

struct Visto {
  uint8_t tipo;
  bool hay;
};

void al_bien(FlujoReceptor* r, void* ctx) {
  Visto* v = static_cast<Visto*>(ctx);
  if (!v->hay) {
    v->tipo = r->tipo;
    v->hay = true;
  }
}
void al_mal(FlujoReceptor*, void*) {}

// The type of the client's next frame; false when the pipe ended.
bool siguiente(HANDLE h, FlujoReceptor* rx, uint8_t* tipo) {
  Visto v{0, false};
  while (!v.hay) {
    uint8_t b;
    DWORD leidos = 0;
    if (!ReadFile(h, &b, 1, &leidos, nullptr) || leidos != 1) return false;
    flujo_receptor_dar(rx, b, al_bien, al_mal, &v);
  }
  *tipo = v.tipo;
  return true;
}

DWORD WINAPI reloj(void*) {
  Sleep(120000);
  ExitProcess(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: servidor_falso NAME calla|cierra|fin\n");
    return 2;
  }
  const std::string modo = argv[2];
  if (modo != "calla" && modo != "cierra" && modo != "fin") return 2;
  CreateThread(nullptr, 0, reloj, nullptr, 0, nullptr);
  const std::string nombre = std::string("\\\\.\\pipe\\") + argv[1];
  for (;;) {
    HANDLE h = CreateNamedPipeA(nombre.c_str(), PIPE_ACCESS_DUPLEX,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    std::printf("listo\n");
    std::fflush(stdout);
    if (!ConnectNamedPipe(h, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
      CloseHandle(h);
      continue;
    }
    uint8_t a[FLUJO_ANUNCIO_LARGO] = {};
    std::memcpy(a, FLUJO_MAGIA, 4);
    a[4] = FLUJO_VERSION_MAYOR;
    a[5] = FLUJO_VERSION_MENOR;
    a[6] = FLUJO_CLASE_PUERTO;
    a[7] = FLUJO_MAX_OPERACIONES;
    a[8] = FLUJO_MAX_DATOS;
    FlujoReceptor rx;
    flujo_receptor_iniciar(&rx);
    uint8_t tipo = 0;
    bool vivo = poner(h, FLUJO_ANUNCIO, a, FLUJO_ANUNCIO_LARGO);
    while (vivo && (vivo = siguiente(h, &rx, &tipo)) && tipo != FLUJO_HOLA) {
    }
    const uint8_t acepto[FLUJO_ACEPTADO_LARGO] = {FLUJO_VERSION_MAYOR, FLUJO_VERSION_MENOR};
    if (vivo) vivo = poner(h, FLUJO_ACEPTADO, acepto, FLUJO_ACEPTADO_LARGO);
    if (vivo) vivo = siguiente(h, &rx, &tipo);
    if (vivo && modo == "fin") {
      const uint8_t porque = FLUJO_FIN_TIEMPO, adios = FLUJO_ADIOS_FIN;
      poner(h, FLUJO_FIN_TURNO, &porque, 1);
      poner(h, FLUJO_ADIOS, &adios, 1);
      FlushFileBuffers(h);
    }
    if (vivo && modo == "calla")
      while (siguiente(h, &rx, &tipo)) {
      }
    DisconnectNamedPipe(h);
    CloseHandle(h);
  }
}
