// SPDX-License-Identifier: MIT
// The bridge bench as a program: the firmware on the simulated chip, its UART a pseudo
// terminal, its pins on the simulated board of IO_SIM_FILE, until SIGTERM or SIGINT.
//   banco_puente [--elf FILE|--sin-firmware] [--arranque BOOTLOADER.hex] [--dtr] [--enlace PATH]
// Prints "terminal /dev/pts/N" when the chip runs and has announced itself (at once with a
// bootloader, whose chip may hold no firmware), then "floated N" each time the board's lines
// stop being driven. SIGUSR1 closes the terminal (a pulled cable, the chip runs on), SIGHUP
// resets the chip (its reset pin). --dtr: opening the terminal resets it as a board's DTR
// line does (see chip_puente.h).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "chip_puente.h"
#include "tablero.h"

namespace {
volatile sig_atomic_t senal_fin = 0, senal_cerrar = 0, senal_reiniciar = 0;
void al_fin(int) { senal_fin = 1; }
void al_cerrar(int) { senal_cerrar = 1; }
void al_reiniciar(int) { senal_reiniciar = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::string elf = PUENTE_ELF, enlace;
  OpcionesChip opciones;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--elf" && i + 1 < argc)
      elf = argv[++i];
    else if (a == "--sin-firmware")
      elf.clear();
    else if (a == "--arranque" && i + 1 < argc)
      opciones.arranque = argv[++i];
    else if (a == "--dtr")
      opciones.dtr = true;
    else if (a == "--enlace" && i + 1 < argc)
      enlace = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: banco_puente [--elf FILE|--sin-firmware] [--arranque BOOTLOADER.hex] "
                   "[--dtr] [--enlace PATH]\n");
      return 2;
    }
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = al_fin;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = al_cerrar;
  sigaction(SIGUSR1, &sa, nullptr);
  sa.sa_handler = al_reiniciar;
  sigaction(SIGHUP, &sa, nullptr);
  if (!tablero_abrir(nullptr)) return 1;
  std::string terminal;
  if (!chip_iniciar(elf, enlace, &terminal, opciones)) return 1;
  // Said once the chip has switched the outputs off and announced itself: a client's or a
  // test's board changes come after its start's.
  for (int i = 0; i < 500 && chip_anuncios() == 0 && !senal_fin && opciones.arranque.empty(); ++i)
    usleep(20000);
  std::printf("terminal %s\n", terminal.c_str());
  std::fflush(stdout);
  int64_t flotadas = chip_flotaciones();
  while (!senal_fin) {
    usleep(20000);
    if (chip_flotaciones() != flotadas) {
      flotadas = chip_flotaciones();
      std::printf("floated %lld\n", static_cast<long long>(flotadas));
      std::fflush(stdout);
    }
    if (senal_cerrar) {
      senal_cerrar = 0;
      chip_cerrar_terminal();
    }
    if (senal_reiniciar) {
      senal_reiniciar = 0;
      chip_reiniciar();
    }
  }
  chip_parar();
  if (!enlace.empty()) unlink(enlace.c_str());
  return 0;
}
