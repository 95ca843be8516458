// tablero: the command-line tool of the simulated board. Shows the board, sets its inputs,
// analog channels, crane model and forced status bytes, dumps and clears its trace,
// watches it live. Exit status: 0 done, 1 the board file cannot be used, 2 bad usage.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#include "memoria_compartida.h"
#include "tablero.h"

namespace {

// Each run parses one command line and carries out one verb on the board declared in tablero.h.
// main takes an optional --file, then the verb, and either handles it in its own branch or passes
// the remaining words to obtener, poner, traza or vigilar. The verb's name is looked up before
// tablero_abrir, its arguments after, with numero and fraccion turning text into range-checked
// values. Usage errors go through mal_uso, whose result becomes the exit status. show and watch
// print from a FotoTablero filled by tablero_foto instead of asking for values one by one.
const char* AYUDA =
    "usage: tablero [--file PATH] [VERB ...]\n"
    "The simulated controller board that libio.so drives. Board file: --file PATH, else\n"
    "$IO_SIM_FILE, else $XDG_RUNTIME_DIR/io-tablero, else /tmp/io-tablero-<uid>/io-tablero.\n"
    "\n"
    "  show                      everything (the default verb)\n"
    "  get outputs|inputs|model|file|order\n"
    "  get input N | analog N | status CONTROL | axes\n"
    "  set input N 0|1           an input's own value (1..8; 1..6 follow the crane\n"
    "                            while the model is on)\n"
    "  set inputs BYTE           all eight\n"
    "  set analog N VALUE        channel 1..4, 0..255 (1 follows the crane's turning)\n"
    "  set model on|off          the crane model\n"
    "  set status CONTROL BYTE|off   status register reads BYTE under that control value\n"
    "  set axes TURN ROPE RAIL   crane position, each 0..1\n"
    "  force input N 0|1|off     holds an input over the model and its own value\n"
    "  write PORT VALUE          a register write, as libio.so makes it\n"
    "  read PORT                 a register read\n"
    "  trace [COUNT]             the traced accesses (the newest COUNT)\n"
    "  clear                     empties the trace\n"
    "  watch [COUNT] [--time MS] prints each change until Ctrl+C, COUNT changes or MS\n"
    "  reset                     the board at power-on\n"
    "  help\n"
    "Numbers may be decimal, 0x hex or 0b binary.\n";

// Returns the exit status, so a caller can report and leave in one statement. The text goes to
// stderr, which keeps stdout for results a script may read.
int mal_uso(const char* que) {
  fprintf(stderr, "tablero: %s\n(tablero help: usage)\n", que);
  return 2;
}

// Accepts s only if the whole text is a number between minimo and maximo, both included. *v is
// written on success alone, so a caller's default, such as the -1 of watch, survives a failed
// attempt.
bool numero(const char* s, long minimo, long maximo, long* v) {
  if (!s || !*s) return false;
  char* fin = nullptr;
  // strtol sets errno on overflow but does not clear it, so an older error would make a good
  // number fail below.
  errno = 0;
  long x;
  // The binary prefix is cut off by hand and the rest read in base 2: 0b101 gives 5. Other text
  // goes to base 0, which tells 0x hex from decimal by itself.
  if (strncmp(s, "0b", 2) == 0 || strncmp(s, "0B", 2) == 0)
    x = strtol(s + 2, &fin, 2);
  else
    x = strtol(s, &fin, 0);
  // *fin is the first character strtol did not take, so "12x" is refused, not read as 12.
  if (errno || !fin || *fin || x < minimo || x > maximo) return false;
  *v = x;
  return true;
}

// Like numero, but for a position from 0 to 1, both ends included; *v is untouched on failure.
bool fraccion(const char* s, float* v) {
  if (!s || !*s) return false;
  char* fin = nullptr;
  double x = strtod(s, &fin);
  // The range is tested as a negated "inside" because strtod also reads "nan", which compares
  // false with everything and would slip past a test for x < 0 or x > 1.
  if (!fin || *fin || !(x >= 0.0 && x <= 1.0)) return false;
  *v = static_cast<float>(x);
  return true;
}

// texto needs room for 9 characters. Bit 0 comes out leftmost, the reverse of usual binary
// notation: 0x05 gives 10100000.
void bits(uint8_t b, char* texto) {  // line 1 first
  for (int i = 0; i < 8; ++i) texto[i] = (b >> i) & 1 ? '1' : '0';
  texto[8] = '\0';
}

void mostrar() {
  FotoTablero f;
  tablero_foto(&f);
  char s[9], e[9], p[9];
  bits(f.salidas, s);
  bits(f.entradas, e);
  bits(f.entradas_propias, p);
  printf("board file: %s\n", tablero_ruta());
  printf("outputs:  0x%02X  lines 1-8 %s\n", f.salidas, s);
  printf("inputs:   0x%02X  lines 1-8 %s  (own values %s", f.entradas, e, p);
  if (f.forzadas_mascara) {
    printf("; forced");
    // Only lines under the mask are printed, each with its bit of forzadas_valor: mask 0x05 with
    // value 0x04 prints 1=0 and 3=1.
    for (int i = 0; i < 8; ++i)
      if (f.forzadas_mascara & (1 << i)) printf(" %d=%d", i + 1, (f.forzadas_valor >> i) & 1);
  }
  printf(")\n");
  printf("analog:   1=%u 2=%u 3=%u 4=%u\n", f.analogica[0], f.analogica[1], f.analogica[2], f.analogica[3]);
  printf("crane:    model %s  turn %.3f  rope %.3f  rail %.3f\n", f.modelo_activo ? "on" : "off",
         f.ejes.giro, f.ejes.cuerda, f.ejes.rail);
  printf("registers: data 0x%02X  status 0x%02X  control 0x%02X\n", f.datos, f.estado, f.control);
  printf("forced status:");
  // An entry below 0 means nothing is forced for that control value, since 0 is itself a byte that
  // can be forced. This flag lets an empty list print "none".
  bool alguno = false;
  for (int c = 0; c < 16; ++c)
    if (f.estado_forzado[c] >= 0) {
      printf(" control %d=0x%02X", c, f.estado_forzado[c]);
      alguno = true;
    }
  printf("%s\n", alguno ? "" : " none");
  printf("trace:    last order %u\n", f.ultimo_orden);
}

// The port is printed in decimal and the value in hex. A record that stands for several
// repetitions takes one line, without its count.
void imprimir_acceso(const AccesoPuerto& a) {
  printf("%u %s %u 0x%02X\n", a.orden, a.escritura ? "W" : "R", a.puerto, a.valor);
}

// Fetches the whole trace and skips to its tail: with 500 records and a count of 20, printing
// starts at index 480. A negative cuantos prints everything and 0 prints nothing. The subtraction
// is made only when cuantos is below n, so it cannot wrap.
int traza(long cuantos) {
  std::vector<AccesoPuerto> v(TABLERO_TRAZA_CAPACIDAD);
  uint32_t n = tablero_traza(v.data(), TABLERO_TRAZA_CAPACIDAD, 0);
  uint32_t desde = (cuantos >= 0 && static_cast<uint32_t>(cuantos) < n) ? n - static_cast<uint32_t>(cuantos) : 0;
  for (uint32_t i = desde; i < n; ++i) imprimir_acceso(v[i]);
  return 0;
}

// volatile sig_atomic_t is the type a signal handler may portably write while the main loop reads
// it.
volatile sig_atomic_t parar = 0;
// Only raises the flag, because printf and most of the library may not be called from a handler;
// vigilar's loop sees it and returns normally.
void al_parar(int) { parar = 1; }

void linea_estado(const FotoTablero& f) {
  char s[9], e[9];
  bits(f.salidas, s);
  bits(f.entradas, e);
  printf("outputs %s inputs %s analog %u %u %u %u model %s\n", s, e, f.analogica[0], f.analogica[1],
         f.analogica[2], f.analogica[3], f.modelo_activo ? "on" : "off");
  // Output to a pipe or file is buffered in blocks, so without the flush a reader would get the
  // changes late and in bunches.
  fflush(stdout);
}

// Compares just the fields linea_estado prints. A difference in registers or crane position alone
// is no change here; otherwise watch would print the same line twice.
bool iguales(const FotoTablero& a, const FotoTablero& b) {
  return a.salidas == b.salidas && a.entradas == b.entradas && a.modelo_activo == b.modelo_activo &&
         memcmp(a.analogica, b.analogica, sizeof a.analogica) == 0;
}

// Looks at the board every 20 ms, so a change undone between two looks goes unseen. The first line
// is the starting state and does not count towards cuantos. A negative cuantos or ms means no such
// limit.
int vigilar(long cuantos, long ms) {
  signal(SIGINT, al_parar);
  signal(SIGTERM, al_parar);
  // -1 stands for no deadline. The LL factor makes the product 64 bits wide even where long has
  // 32: 1500 ms become 1,500,000,000 ns.
  int64_t fin = ms >= 0 ? memoria_reloj_ns() + ms * 1000000LL : -1;
  FotoTablero antes;
  tablero_foto(&antes);
  linea_estado(antes);
  long cambios = 0;
  while (!parar && (cuantos < 0 || cambios < cuantos)) {
    // Tested before the sleep, so a time of 0 prints the starting line and ends at once, while
    // longer times may overrun by about one sleep.
    if (fin >= 0 && memoria_reloj_ns() >= fin) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FotoTablero f;
    tablero_foto(&f);
    if (!iguales(f, antes)) {
      linea_estado(f);
      ++cambios;
      antes = f;
    }
  }
  return 0;
}

// argv begins after the word "get", so argc == 1 means a bare name. Each condition tests name,
// word count and number range together; whatever fails in any of them drops to the last else as a
// usage error.
int obtener(int argc, char** argv) {
  if (argc < 1) return mal_uso("get what?");
  const char* que = argv[0];
  // Set by numero inside a condition, and read only in the branch where numero returned true.
  long n;
  if (!strcmp(que, "outputs") && argc == 1) {
    printf("%u\n", tablero_salidas());
  } else if (!strcmp(que, "inputs") && argc == 1) {
    printf("%u\n", tablero_entradas());
  } else if (!strcmp(que, "model") && argc == 1) {
    printf("%s\n", tablero_modelo_activo() ? "on" : "off");
  } else if (!strcmp(que, "file") && argc == 1) {
    printf("%s\n", tablero_ruta());
  } else if (!strcmp(que, "order") && argc == 1) {
    printf("%u\n", tablero_ultimo_orden());
  } else if (!strcmp(que, "axes") && argc == 1) {
    EjesGrua g = tablero_ejes();
    printf("%.4f %.4f %.4f\n", g.giro, g.cuerda, g.rail);
  } else if (!strcmp(que, "input") && argc == 2 && numero(argv[1], 1, 8, &n)) {
    // Line n is bit n - 1: with inputs at 0x20, input 6 prints 1 and input 5 prints 0.
    printf("%d\n", (tablero_entradas() >> (n - 1)) & 1);
  } else if (!strcmp(que, "analog") && argc == 2 && numero(argv[1], 1, 4, &n)) {
    printf("%u\n", tablero_analogica(static_cast<int32_t>(n)));
  } else if (!strcmp(que, "status") && argc == 2 && numero(argv[1], 0, 15, &n)) {
    int32_t v = tablero_estado_forzado(static_cast<int32_t>(n));
    if (v < 0)
      printf("off\n");
    else
      printf("%d\n", v);
  } else {
    return mal_uso("get: unknown or incomplete");
  }
  return 0;
}

// Built like obtener, with arguments checked before the board is changed. Success prints nothing.
int poner(int argc, char** argv) {
  if (argc < 1) return mal_uso("set what?");
  const char* que = argv[0];
  long n, v;
  if (!strcmp(que, "input") && argc == 3 && numero(argv[1], 1, 8, &n) && numero(argv[2], 0, 1, &v)) {
    tablero_poner_entrada(static_cast<int32_t>(n), v != 0);
  } else if (!strcmp(que, "inputs") && argc == 2 && numero(argv[1], 0, 255, &v)) {
    tablero_poner_entradas(static_cast<uint8_t>(v));
  } else if (!strcmp(que, "analog") && argc == 3 && numero(argv[1], 1, 4, &n) && numero(argv[2], 0, 255, &v)) {
    tablero_poner_analogica(static_cast<int32_t>(n), static_cast<uint8_t>(v));
  } else if (!strcmp(que, "model") && argc == 2 && (!strcmp(argv[1], "on") || !strcmp(argv[1], "off"))) {
    tablero_modelo(!strcmp(argv[1], "on"));
  } else if (!strcmp(que, "status") && argc == 3 && numero(argv[1], 0, 15, &n) &&
             (!strcmp(argv[2], "off") || numero(argv[2], 0, 255, &v))) {
    // With "off" the condition never ran numero for v, so the word is tested again here before v
    // may be read.
    tablero_forzar_estado(static_cast<int32_t>(n), !strcmp(argv[2], "off") ? -1 : static_cast<int32_t>(v));
  } else if (!strcmp(que, "axes") && argc == 4) {
    EjesGrua g;
    // All three positions are parsed before tablero_poner_ejes is called, so a bad third one
    // leaves the crane where it was.
    if (!fraccion(argv[1], &g.giro) || !fraccion(argv[2], &g.cuerda) || !fraccion(argv[3], &g.rail))
      return mal_uso("set axes: each position is 0..1");
    tablero_poner_ejes(g);
  } else {
    return mal_uso("set: unknown or incomplete");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  const char* ruta = nullptr;
  if (i < argc && !strcmp(argv[i], "--file")) {
    if (i + 1 >= argc) return mal_uso("--file needs a path");
    ruta = argv[i + 1];
    i += 2;
  }
  // Without a verb i stays at argc, which makes resto 0, as show requires.
  const char* verbo = i < argc ? argv[i++] : "show";
  int resto = argc - i;
  char** args = argv + i;
  // Answered before tablero_abrir, so help works even when no board can be opened. Extra words
  // still get the text, but with status 2.
  if (!strcmp(verbo, "help") || !strcmp(verbo, "--help") || !strcmp(verbo, "-h")) {
    fputs(AYUDA, stdout);
    return resto == 0 ? 0 : 2;
  }
  // Usage is checked before the board is touched.
  static const char* const VERBOS[] = {"show", "get", "set", "force", "write", "read", "trace", "clear", "watch", "reset"};
  bool conocido = false;
  for (const char* v : VERBOS) conocido = conocido || !strcmp(v, verbo);
  if (!conocido) return mal_uso("unknown verb");

  // ruta is null unless --file was given; the choice of file is then left to tablero_abrir.
  if (!tablero_abrir(ruta)) return 1;
  long n, v;
  if (!strcmp(verbo, "show")) {
    if (resto) return mal_uso("show takes nothing");
    mostrar();
  } else if (!strcmp(verbo, "get")) {
    return obtener(resto, args);
  } else if (!strcmp(verbo, "set")) {
    return poner(resto, args);
  } else if (!strcmp(verbo, "force")) {
    if (resto == 3 && !strcmp(args[0], "input") && numero(args[1], 1, 8, &n) &&
        (!strcmp(args[2], "off") || numero(args[2], 0, 1, &v)))
      tablero_forzar_entrada(static_cast<int32_t>(n), !strcmp(args[2], "off") ? -1 : static_cast<int32_t>(v));
    else
      return mal_uso("force input N 0|1|off");
  } else if (!strcmp(verbo, "write")) {
    // The ranges match the casts below, a 16-bit port and a byte, so no value is cut short.
    if (resto != 2 || !numero(args[0], 0, 65535, &n) || !numero(args[1], 0, 255, &v))
      return mal_uso("write PORT VALUE");
    tablero_escribir(static_cast<int32_t>(n), static_cast<uint8_t>(v));
  } else if (!strcmp(verbo, "read")) {
    if (resto != 1 || !numero(args[0], 0, 65535, &n)) return mal_uso("read PORT");
    printf("%u\n", tablero_leer(static_cast<int32_t>(n)));
  } else if (!strcmp(verbo, "trace")) {
    if (resto > 1 || (resto == 1 && !numero(args[0], 0, 1L << 30, &n))) return mal_uso("trace [COUNT]");
    return traza(resto ? n : -1);
  } else if (!strcmp(verbo, "clear")) {
    if (resto) return mal_uso("clear takes nothing");
    tablero_limpiar_traza();
  } else if (!strcmp(verbo, "watch")) {
    // -1 is what vigilar takes as no limit; each stays so unless its argument is given.
    long cuantos = -1, ms = -1;
    for (int k = 0; k < resto; ++k) {
      // If --time lacks a valid number, the word falls to the next test, is no number there
      // either, and ends as a usage error. COUNT is taken once: a second number finds cuantos
      // already set.
      if (!strcmp(args[k], "--time") && k + 1 < resto && numero(args[k + 1], 0, 1L << 30, &ms))
        ++k;
      else if (cuantos < 0 && numero(args[k], 1, 1L << 30, &cuantos))
        continue;
      else
        return mal_uso("watch [COUNT] [--time MS]");
    }
    return vigilar(cuantos, ms);
  } else if (!strcmp(verbo, "reset")) {
    if (resto) return mal_uso("reset takes nothing");
    tablero_reiniciar();
  }
  return 0;
}
