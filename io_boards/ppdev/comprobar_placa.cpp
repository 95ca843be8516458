// comprobar_placa: checks a board through the io library, exactly as Ruzi and
// primitivas_talda reach it (the board layer's sequences, libio.so next to this program,
// the board IO_BOARD chooses). Each verb is one register sequence.
// Exit status: 0 done, 1 the board is not there (IsDriverInstalled gives 0), 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io.h"
#include "secuencias.h"

namespace {

const char* AYUDA =
    "usage: comprobar_placa [VERB ...]\n"
    "Drives the board that libio.so chose (IO_BOARD: unset or \"sim\" the simulated board,\n"
    "/dev/parportN a real port), one register sequence per verb, in order.\n"
    "\n"
    "  installed         IsDriverInstalled (the default verb, with inputs)\n"
    "  output N          output line N (1..8) on, all others off\n"
    "  outputs BYTE      the whole output byte (0..255)\n"
    "  off               all outputs off\n"
    "  inputs            the eight digital inputs\n"
    "  analog N          analog channel N (1..4): raw value and volts\n"
    "  wait MS           a pause, to watch the board (0..60000)\n"
    "Numbers may be decimal or 0x hex.\n";

// Accepts a number only when strtol consumes the whole string and the value lies in
// minimo..maximo; base 0 is what lets "0x10" be read as 16. An empty string is refused, and an
// overflowing one saturates at the limits of long, so the range test refuses it too. *n is written
// only on success.
bool numero(const char* s, long minimo, long maximo, long* n) {
  char* fin = nullptr;
  long v = std::strtol(s, &fin, 0);
  if (!*s || *fin || v < minimo || v > maximo) return false;
  *n = v;
  return true;
}

// Returns the exit status, so main can report and leave in one statement.
int mal_uso(const char* que) {
  std::fprintf(stderr, "comprobar_placa: %s\n%s", que, AYUDA);
  return 2;
}

// Input n is bit n-1: a byte of 0x05 prints "active: 1 3".
void mostrar_entradas() {
  int32_t e = VE_INT();
  std::printf("inputs: 0x%02X, active:", static_cast<unsigned>(e));
  bool alguna = false;
  for (int n = 1; n <= 8; ++n)
    if (e & (1 << (n - 1))) {
      std::printf(" %d", n);
      alguna = true;
    }
  std::printf("%s\n", alguna ? "" : " none");
}

// An entry point left null in io_tabla counts as an absent board, so callers need no check of
// their own.
int32_t instalado() {
  LoadIODLL();
  return io_tabla.IsDriverInstalled ? io_tabla.IsDriverInstalled() : 0;
}

}  // namespace

// Goes over the arguments twice: the first pass only validates, the second runs the verbs, so a
// mistake in the last verb stops the first one from driving an output.
int main(int argc, char** argv) {
  // Usage is checked before the board is touched.
  for (int i = 1; i < argc; ++i) {
    const char* v = argv[i];
    long n;
    // Help ends the run here, so verbs placed before it are not carried out either.
    if (!std::strcmp(v, "help") || !std::strcmp(v, "--help")) {
      std::fputs(AYUDA, stdout);
      return 0;
    }
    if (!std::strcmp(v, "installed") || !std::strcmp(v, "off") || !std::strcmp(v, "inputs")) continue;
    bool con_numero = !std::strcmp(v, "output") || !std::strcmp(v, "outputs") ||
                      !std::strcmp(v, "analog") || !std::strcmp(v, "wait");
    if (!con_numero) return mal_uso("unknown verb");
    if (i + 1 >= argc) return mal_uso("a number is missing");
    long maximo = !std::strcmp(v, "outputs") ? 255 : !std::strcmp(v, "wait") ? 60000 : !std::strcmp(v, "analog") ? 4 : 8;
    long minimo = !std::strcmp(v, "outputs") || !std::strcmp(v, "wait") ? 0 : 1;
    // The increment steps over the number so that it isn't taken for a verb; the value itself is
    // dropped and parsed again when the verb runs.
    if (!numero(argv[++i], minimo, maximo, &n)) return mal_uso("number out of range");
  }

  if (LoadIODLL() != 0) {
    std::fprintf(stderr, "comprobar_placa: the io library (libio.so) cannot be loaded\n");
    return 1;
  }
  // Without verbs the inputs are read and shown even when the board is absent; only the exit
  // status and the last message differ.
  if (argc == 1) {
    int32_t si = instalado();
    std::printf("installed: %d\n", si);
    mostrar_entradas();
    if (!si) std::fprintf(stderr, "comprobar_placa: the board is not there: nothing reached it\n");
    return si ? 0 : 1;
  }
  for (int i = 1; i < argc; ++i) {
    const char* v = argv[i];
    if (!std::strcmp(v, "installed")) {
      std::printf("installed: %d\n", instalado());
    } else if (!std::strcmp(v, "off")) {
      SALIDA_DIGITAL(0);
      std::printf("outputs: 0x00\n");
    } else if (!std::strcmp(v, "inputs")) {
      mostrar_entradas();
    } else {
      // Needs no checks, since the first pass proved that the number exists and is in range.
      long n = std::strtol(argv[++i], nullptr, 0);
      if (!std::strcmp(v, "output")) {
        SALIDA_DIGITAL(1 << (n - 1));
        std::printf("outputs: 0x%02X (line %ld on)\n", 1u << (n - 1), n);
      } else if (!std::strcmp(v, "outputs")) {
        SALIDA_DIGITAL(static_cast<int32_t>(n));
        std::printf("outputs: 0x%02lX\n", n);
      } else if (!std::strcmp(v, "analog")) {
        // The channel is passed as a one-bit mask, not as its number: channel 3 becomes 4.
        int32_t mascara = 1 << (n - 1);
        int32_t crudo = leer_entrada_analogica_num(mascara);
        std::printf("analog %ld: %d (%d V)\n", n, crudo, voltios_de(crudo));
      } else {
        plataforma_dormir(static_cast<int32_t>(n));
      }
    }
  }
  // Asked after the verbs have run, so an absent board still prints their results but ends with
  // status 1.
  if (instalado()) return 0;
  std::fprintf(stderr, "comprobar_placa: the board is not there: nothing reached it\n");
  return 1;
}
