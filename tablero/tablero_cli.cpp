// tablero: the command-line tool of the simulated board. Shows the board, sets its inputs,
// analog channels, crane model and forced status bytes, shows its trace in time (as text,
// VCD or CSV), watches it live. Exit status: 0 done, 1 the board file (or an export file)
// cannot be used, 2 bad usage (the board is then not touched).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "backend.h"
#include "convencion.h"
#include "escritura_segura.h"
#include "protocolo_flujo.h"
#include "estado_tablero.h"
#include "memoria_compartida.h"
#include "numeros.h"
#include "servir.h"
#include "tablero.h"
#include "traduccion.h"
#include "traza_exportar.h"
#ifndef _WIN32
#include "sondeo_serie.h"
#else
#include "ajuste_tablero.h"
#endif
#ifdef RUZI_RED
#include "principal_red.h"
#endif

namespace {

// ---- What was asked ----

enum Tipo { T_SALIDAS = 1, T_ENTRADAS = 2, T_ANALOGICA = 4, T_REGISTROS = 8, T_TODO = 15 };

struct Pedido {
  std::string ruta;
  // get
  int64_t n = 0, valor = 0, control = 0;
  std::string texto;     // on|off, or a byte or "off"
  double ejes[3] = {0, 0, 0};
  // trace
  int64_t cuantos = -1;
  std::string vcd, csv;
  // watch
  int64_t cuenta = -1, cuenta_posicional = -1, ms = -1, banda = 0;
  std::vector<std::string> solo;
  // servir
  std::string socket;
  int64_t clientes = 4;
  // help
  std::string verbo_ayuda;
};

// ---- Showing ----

std::string bits(uint8_t b) {  // highest line first, under the label "8..1"
  std::string s;
  for (int i = 7; i >= 0; --i) s += (b >> i) & 1 ? '1' : '0';
  return s;
}

// True when one of this thread's board calls since `antes` (tablero_omitidos) found
// the board unusable: then said, and the verb is not reported as done.
bool omitido(uint32_t antes, const char* verbo) {
  if (tablero_omitidos() == antes) return false;
  fprintf(stderr, _("tablero: %s: the board could not be used, so this was not done (the reason is above)\n"), verbo);
  return true;
}

int mostrar() {
  uint32_t antes = tablero_omitidos();
  FotoTablero f;
  tablero_foto(&f);
  bool rachas = tablero_rachas_activas();
  uint32_t ultimo_cambio = tablero_ultimo_cambio();
  if (omitido(antes, "show")) return 1;
  printf(_("board file: %s\n"), tablero_ruta());
  printf(_("outputs:  %s  8..1 %s\n"), cli_byte(f.salidas).c_str(), bits(f.salidas).c_str());
  printf(_("inputs:   %s  8..1 %s  (own values %s"), cli_byte(f.entradas).c_str(), bits(f.entradas).c_str(),
         bits(f.entradas_propias).c_str());
  if (f.forzadas_mascara) {
    printf(_("; forced"));
    for (int i = 0; i < 8; ++i)
      if (f.forzadas_mascara & (1 << i)) printf(" %d=%d", i + 1, (f.forzadas_valor >> i) & 1);
  }
  printf(")\n");
  printf(_("analog:   1=%u 2=%u 3=%u 4=%u\n"), f.analogica[0], f.analogica[1], f.analogica[2], f.analogica[3]);
  printf(_("crane:    model %s  turn %.3f  rope %.3f  rail %.3f\n"), f.modelo_activo ? "on" : "off", f.ejes.giro,
         f.ejes.cuerda, f.ejes.rail);
  printf(_("registers: data 0x%02X  status 0x%02X  control 0x%02X\n"), f.datos, f.estado, f.control);
  printf(_("forced status:"));
  bool alguno = false;
  for (int c = 0; c < 16; ++c)
    if (f.estado_forzado[c] >= 0) {
      printf(_(" control %d=0x%02X"), c, f.estado_forzado[c]);
      alguno = true;
    }
  printf("%s\n", alguno ? "" : _(" none"));
  printf(_("trace:    last order %u, runs %s; last change %u\n"), f.ultimo_orden, rachas ? "on" : "off", ultimo_cambio);
  return 0;
}

// ---- Before attaching: a file that is not a board of this version ----

// The file the tool would attach, looked at before attaching (Linux: a real file): a
// board file of another version cannot have its trace read (`de_version`: trace,
// watch), since attaching makes it a new board. A file that holds something else is left
// to the attach, which refuses it untouched with the board's one message for it.
// False, with the reason on standard error, when the tool must stop.
bool archivo_usable(const std::string& pedida, bool de_version) {
#ifdef _WIN32
  (void)pedida;
  (void)de_version;
  return true;
#else
  std::string ruta = pedida;
  if (ruta.empty()) {
    const char* env = getenv("IO_SIM_FILE");
    if (env && *env) {
      ruta = env;
    } else {
      char defecto[4096], error[256];
      if (!memoria_ruta_defecto(defecto, sizeof defecto, error, sizeof error)) return true;  // said on attach
      ruta = defecto;
    }
  }
  struct stat st;
  if (stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return true;  // attach decides
  int fd = open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  uint32_t cabecera[16] = {};
  ssize_t leidos = pread(fd, cabecera, sizeof cabecera, 0);
  close(fd);
  if (!de_version || leidos < 0 ||
      tablero_examinar(cabecera, static_cast<size_t>(leidos), static_cast<uint64_t>(st.st_size), sizeof(EstadoTablero)) !=
          CABECERA_REHACER ||
      cabecera[1] == TABLERO_VERSION)
    return true;
  fprintf(stderr,
          _("tablero: %s is a board file of %s version (%u; this one is %u): its trace cannot be read.\n"
            "'tablero reset' or any program of this version makes it a board at power-on.\n"),
          ruta.c_str(), cabecera[1] < TABLERO_VERSION ? _("an older") : _("a newer"), cabecera[1], TABLERO_VERSION);
  return false;
#endif
}

// ---- trace ----

std::vector<AccesoPuerto> toda_la_traza(uint32_t* perdidos) {
  std::vector<AccesoPuerto> v(TABLERO_TRAZA_CAPACIDAD);
  uint32_t inicio = tablero_traza_inicio();
  v.resize(tablero_traza(v.data(), TABLERO_TRAZA_CAPACIDAD, 0));
  *perdidos = !v.empty() && v[0].orden > inicio + 1 ? v[0].orden - inicio - 1 : 0;
  return v;
}

std::vector<CambioTablero> todos_los_cambios(uint32_t* perdidos) {
  std::vector<CambioTablero> v(TABLERO_CAMBIOS_CAPACIDAD);
  uint32_t inicio = tablero_cambios_inicio();
  v.resize(tablero_cambios(v.data(), TABLERO_CAMBIOS_CAPACIDAD, 0));
  *perdidos = !v.empty() && v[0].numero > inicio + 1 ? v[0].numero - inicio - 1 : 0;
  return v;
}

bool es_el_tablero(const std::string& ruta) {
#ifdef _WIN32
  (void)ruta;
  return false;
#else
  struct stat a, b;
  return stat(ruta.c_str(), &a) == 0 && stat(tablero_ruta(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

int exportar(const std::string& ruta, const std::string& texto) {
  if (es_el_tablero(ruta)) {
    fprintf(stderr, _("tablero: %s is the board file itself: not overwritten\n"), ruta.c_str());
    return 1;
  }
  std::string error;
  if (!escribir_entero(ruta, texto, &error)) {
    fprintf(stderr, _("tablero: cannot write %s (nothing was written)\n"), error.c_str());
    return 1;
  }
  return 0;
}

int traza(const Pedido& p) {
  uint32_t perdidos = 0, cambios_perdidos = 0;
  uint32_t antes = tablero_omitidos();
  std::vector<AccesoPuerto> t = toda_la_traza(&perdidos);
  if (!p.vcd.empty() || !p.csv.empty()) {
    std::vector<CambioTablero> c = todos_los_cambios(&cambios_perdidos);
    if (omitido(antes, "trace")) return 1;
    if (perdidos) fprintf(stderr, _("tablero: %u older accesses were overwritten\n"), perdidos);
    if (cambios_perdidos) fprintf(stderr, _("tablero: %u older changes were overwritten\n"), cambios_perdidos);
    if (!p.vcd.empty()) return exportar(p.vcd, traza_vcd(t.data(), t.size(), c.data(), c.size()));
    return exportar(p.csv, traza_csv(c.data(), c.size()));
  }
  if (omitido(antes, "trace")) return 1;
  size_t desde = p.cuantos >= 0 && static_cast<size_t>(p.cuantos) < t.size() ? t.size() - p.cuantos : 0;
  if (perdidos) printf(_("# %u older accesses were overwritten\n"), perdidos);
  fputs(traza_tabla(t.data(), t.size(), desde).c_str(), stdout);
  return 0;
}

// ---- watch ----

volatile sig_atomic_t parar = 0;
void al_parar(int) { parar = 1; }

struct Vigilancia {
  int tipos;
  int64_t banda;
  int64_t origen;
  bool primera = true;
  CambioTablero visto{};       // the last line's values of each kind
  uint8_t analogica_dicha[4];  // the channels as last reported (dead-band)
};

// The line of a change: only the kinds asked for that changed (all of them on the first
// line); empty when nothing of that is left.
std::string linea_de(Vigilancia& v, const CambioTablero& c) {
  std::string r;
  auto campo = [&r](const std::string& que) { r += "\t" + que; };
  char t[32];
  if (v.tipos & T_SALIDAS && (v.primera || c.salidas != v.visto.salidas))
    campo(_("outputs ") + cli_byte(c.salidas));
  if (v.tipos & T_ENTRADAS && (v.primera || c.entradas != v.visto.entradas))
    campo(_("inputs ") + cli_byte(c.entradas));
  if (v.tipos & T_ANALOGICA) {
    for (int i = 0; i < 4; ++i) {
      int d = static_cast<int>(c.analogica[i]) - v.analogica_dicha[i];
      if (!v.primera && (d == 0 || (d < 0 ? -d : d) <= v.banda)) continue;
      snprintf(t, sizeof t, "%d", i + 1);
      campo(_("analog ") + std::string(t) + " " + std::to_string(c.analogica[i]));
      v.analogica_dicha[i] = c.analogica[i];
    }
    if (v.primera || c.modelo_activo != v.visto.modelo_activo) campo(_("model ") + std::string(c.modelo_activo ? "on" : "off"));
  }
  if (v.tipos & T_REGISTROS) {
    if (v.primera || c.datos != v.visto.datos) campo(_("data ") + cli_byte(c.datos));
    if (v.primera || c.control != v.visto.control) {
      snprintf(t, sizeof t, "0x%02X", c.control);
      campo(_("control ") + std::string(t));
    }
    if (v.primera || c.estado != v.visto.estado) {
      snprintf(t, sizeof t, "0x%02X", c.estado);
      campo(_("status ") + std::string(t));
    }
  }
  uint8_t dichos[4];
  memcpy(dichos, v.analogica_dicha, sizeof dichos);
  v.visto = c;
  if (r.empty()) return r;
  snprintf(t, sizeof t, "%.6f", static_cast<double>(c.ns - v.origen) / 1e9);
  std::string quien = v.primera ? std::string("-\t-") : std::to_string(c.pid) + "\t" + c.proceso;
  v.primera = false;
  return std::string(t) + "\t" + quien + r + "\n";
}

int vigilar(const Pedido& p) {
  signal(SIGINT, al_parar);
  signal(SIGTERM, al_parar);
  Vigilancia v;
  v.tipos = 0;
  for (const std::string& s : p.solo) {
    if (s == "outputs") v.tipos |= T_SALIDAS;
    if (s == "inputs") v.tipos |= T_ENTRADAS;
    if (s == "analog") v.tipos |= T_ANALOGICA;
    if (s == "registers") v.tipos |= T_REGISTROS;
  }
  if (!v.tipos) v.tipos = T_SALIDAS | T_ENTRADAS | T_ANALOGICA;
  v.banda = p.banda;
  int64_t cuantos = p.cuenta >= 0 ? p.cuenta : p.cuenta_posicional;
  const int64_t inicio = tablero_ahora_ns();
  const int64_t fin = p.ms >= 0 ? inicio + p.ms * 1000000LL : -1;
  v.origen = inicio;

  // The board as it is now, then each change after it; it stops, with exit 1, once the
  // board cannot be used (held by a stopped process, the file cut short).
  uint32_t antes = tablero_omitidos();
  uint32_t ultimo = tablero_ultimo_cambio();
  CambioTablero ahora;
  if (tablero_cambios(&ahora, 1, ultimo ? ultimo - 1 : 0) != 1) memset(&ahora, 0, sizeof ahora);
  if (omitido(antes, "watch")) return 1;
  memcpy(v.analogica_dicha, ahora.analogica, sizeof v.analogica_dicha);
  ahora.ns = inicio;
  fputs(linea_de(v, ahora).c_str(), stdout);
  fflush(stdout);
  int64_t lineas = 0;
  std::vector<CambioTablero> nuevos(256);
  while (!parar && (cuantos < 0 || lineas < cuantos)) {
    int32_t espera = 200;  // short enough to see Ctrl+C soon; a change wakes it at once
    if (fin >= 0) {
      int64_t resto = fin - tablero_ahora_ns();
      if (resto <= 0) break;
      if (resto < 200000000LL) espera = static_cast<int32_t>((resto + 999999) / 1000000);
    }
    uint32_t nuevo = tablero_esperar_cambio(ultimo, espera);
    if (omitido(antes, "watch")) {
      fflush(stdout);
      return 1;
    }
    if (nuevo == ultimo) continue;
    uint32_t n;
    while (!parar && (n = tablero_cambios(nuevos.data(), static_cast<uint32_t>(nuevos.size()), ultimo)) > 0) {
      for (uint32_t i = 0; i < n && (cuantos < 0 || lineas < cuantos); ++i) {
        std::string l = linea_de(v, nuevos[i]);
        if (l.empty()) continue;
        fputs(l.c_str(), stdout);
        ++lineas;
      }
      ultimo = nuevos[n - 1].numero;
      if (cuantos >= 0 && lineas >= cuantos) break;
    }
    fflush(stdout);
    if (omitido(antes, "watch")) return 1;
  }
  fflush(stdout);
  return 0;
}

// ---- servir ----

// The board IO_BOARD names (the simulated board when unset: this tool's --file), through
// the same choice libio.so makes; opened once the socket is ready.
std::string servir_archivo, servir_que;

// The board value the io library chooses by: IO_BOARD, else (Windows) the machine's setting.
std::string valor_elegido;
const char* placa_elegida() {
#ifdef _WIN32
  valor_elegido = ajuste_tablero().valor;
#else
  const char* v = getenv("IO_BOARD");
  valor_elegido = v ? v : "";
#endif
  return valor_elegido.c_str();
}

const BackendIO* abrir_servido(uint8_t* clase, const char** que) {
  const char* elegido = placa_elegida();
  bool simulado = !elegido || !elegido[0] || strcmp(elegido, "sim") == 0;
  if (simulado && (!archivo_usable(servir_archivo, false) ||
                   !tablero_abrir(servir_archivo.empty() ? nullptr : servir_archivo.c_str())))
    return nullptr;
  const BackendIO* io = io_backend();
  if (!io->instalado()) {
    fprintf(stderr, _("tablero: servir: the board cannot be used: nothing is served\n"));
    return nullptr;
  }
  if (simulado)
    servir_que = std::string(_("the simulated board")) + " " + tablero_ruta();
  else
    servir_que = std::string(_("the board")) + " IO_BOARD=" + elegido;
  *clase = simulado ? FLUJO_CLASE_SIMULADO : FLUJO_CLASE_PUERTO;
  *que = servir_que.c_str();
  return io;
}

int servir_tablero(const Pedido& p) {
  const char* elegido = placa_elegida();
  if (elegido && elegido[0] && strcmp(elegido, "sim") != 0 && !p.ruta.empty()) {
    fprintf(stderr, _("tablero: servir: --file names a simulated board, but IO_BOARD=%s names another: give one\n"),
            elegido);
    return CLI_USO;
  }
  servir_archivo = p.ruta;
  PedidoServir ps{};
  ps.abrir = abrir_servido;
  ps.ruta = p.socket.c_str();
  ps.max_clientes = static_cast<int32_t>(p.clientes);
  ps.seguridad = true;
  return servir(ps);
}

// ---- Arguments ----

CLI::Validator no_vacio() {
  return CLI::Validator(
      [](std::string& s) -> std::string { return s.empty() ? std::string(_("an empty path is no file")) : ""; },
      "", "PATH");
}

CLI::Validator encendido() { return CLI::IsMember({"on", "off"}); }

// A number in minimo..maximo, or "off".
CLI::Validator numero_u_off(int64_t minimo, int64_t maximo) {
  CLI::Validator numero = cli_numero(minimo, maximo);
  std::string rango = numero_rango(minimo, maximo);
  return CLI::Validator(
      [numero](std::string& s) -> std::string {
        if (s == "off") return "";
        std::string e = numero(s);
        return e.empty() ? "" : e + _(" or off");
      },
      rango + "|off", "VALUE");
}

}  // namespace

int main(int argc, char** argv) {
  traduccion_iniciar(argv[0]);
  char defecto[4096] = "", error[256] = "";
  if (!memoria_ruta_defecto(defecto, sizeof defecto, error, sizeof error)) snprintf(defecto, sizeof defecto, "(none: %s)", error);
  std::string descripcion =
#ifdef _WIN32
      std::string(_("The simulated controller board that io.dll drives (every program of your session shares "
                    "it).\nBoard file: --file NAME, else %IO_SIM_FILE%, else ")) +
#else
      std::string(_("The simulated controller board that libio.so drives.\nBoard file: --file PATH, else "
                    "$IO_SIM_FILE, else ")) +
#endif
      defecto + ".\n" + _("Numbers are decimal, 0x hex or 0b binary; bytes are shown as 0x05 (lines 1,3).");
  CLI::App app{descripcion};
  cli_preparar(app, "tablero");
  cli_uso(app, "tablero [--file PATH] VERB [ARGS]");
  app.footer(_("One verb per call; 'tablero help VERB' or 'tablero VERB --help' for a verb.\n"
               "Exit status: 0 done, 1 the board file or an export file cannot be used, 2 bad usage."));
  app.require_subcommand(0, 1);
  Pedido p;
  app.add_option("--file", p.ruta, _("the board file"))->check(no_vacio())->type_name("PATH");

  CLI::App* show = app.add_subcommand("show", _("everything (the default verb)"));

  CLI::App* get = app.add_subcommand("get", _("one value"))->require_subcommand(0, 1);
  const char* simples[][2] = {{"outputs", _("the output latch (decimal)")},
                              {"inputs", _("the inputs as shown, 1 = active (decimal)")},
                              {"model", _("the crane model: on or off")},
                              {"file", _("the board file")},
                              {"order", _("number of the newest traced access")},
                              {"axes", _("crane axes turn rope rail, 0..1")},
                              {"runs", _("run compression of the trace: on or off")}};
  std::vector<CLI::App*> get_simples;
  for (auto& s : simples) get_simples.push_back(get->add_subcommand(s[0], s[1]));
  CLI::App* get_input = get->add_subcommand("input", _("input N (1..8): 1 active, 0 not"));
  get_input->add_option("N", p.n, _("the input"))->required()->transform(cli_numero(1, 8));
  CLI::App* get_analog = get->add_subcommand("analog", _("analog channel N (1..4), 0..255"));
  get_analog->add_option("N", p.n, _("the channel"))->required()->transform(cli_numero(1, 4));
  CLI::App* get_status = get->add_subcommand("status", _("the status byte forced under control C, or off"));
  get_status->add_option("C", p.control, _("control value"))->required()->transform(cli_numero(0, 15));

  CLI::App* set = app.add_subcommand("set", _("change the board"))->require_subcommand(0, 1);
  CLI::App* set_input = set->add_subcommand("input", _("an input's own value (1..6 follow the crane while the model is on)"));
  set_input->add_option("N", p.n, _("the input"))->required()->transform(cli_numero(1, 8));
  set_input->add_option("VALUE", p.valor, _("1 active, 0 not"))->required()->transform(cli_numero(0, 1));
  CLI::App* set_inputs = set->add_subcommand("inputs", _("all eight inputs' own values"));
  set_inputs->add_option("BYTE", p.valor, _("the input byte"))->required()->transform(cli_numero(0, 255));
  CLI::App* set_analog = set->add_subcommand("analog", _("an analog channel (1 follows the crane's turning)"));
  set_analog->add_option("N", p.n, _("the channel"))->required()->transform(cli_numero(1, 4));
  set_analog->add_option("VALUE", p.valor, _("0..255"))->required()->transform(cli_numero(0, 255));
  CLI::App* set_model = set->add_subcommand("model", _("the crane model on or off"));
  set_model->add_option("ON_OFF", p.texto, "on|off")->required()->check(encendido());
  CLI::App* set_status = set->add_subcommand("status", _("status reads BYTE while control is C; off ends it"));
  set_status->add_option("C", p.control, _("control value"))->required()->transform(cli_numero(0, 15));
  set_status->add_option("BYTE", p.texto, _("the status byte, or off"))->required()->transform(numero_u_off(0, 255));
  CLI::App* set_axes = set->add_subcommand("axes", _("crane position, each 0..1"));
  set_axes->add_option("TURN", p.ejes[0], _("turning axis"))->required()->check(cli_real(0, 1));
  set_axes->add_option("ROPE", p.ejes[1], _("rope axis"))->required()->check(cli_real(0, 1));
  set_axes->add_option("RAIL", p.ejes[2], _("rail axis"))->required()->check(cli_real(0, 1));
  CLI::App* set_runs = set->add_subcommand("runs", _("run compression of the trace on (default) or off"));
  set_runs->add_option("ON_OFF", p.texto, "on|off")->required()->check(encendido());

  CLI::App* force = app.add_subcommand("force", _("hold an input over the model and its own value"))->require_subcommand(0, 1);
  CLI::App* force_input = force->add_subcommand("input", _("input N held at 0 or 1; off lets it go"));
  force_input->add_option("N", p.n, _("the input"))->required()->transform(cli_numero(1, 8));
  force_input->add_option("VALUE", p.texto, "0|1|off")->required()->transform(numero_u_off(0, 1));

#ifdef _WIN32
  CLI::App* write = app.add_subcommand("write", _("a register write, as io.dll makes it"));
#else
  CLI::App* write = app.add_subcommand("write", _("a register write, as libio.so makes it"));
#endif
  write->add_option("PORT", p.n, _("port address"))->required()->transform(cli_numero(0, 65535));
  write->add_option("VALUE", p.valor, _("the byte"))->required()->transform(cli_numero(0, 255));
  CLI::App* read = app.add_subcommand("read", _("a register read"));
  read->add_option("PORT", p.n, _("port address"))->required()->transform(cli_numero(0, 65535));

  CLI::App* trace = app.add_subcommand("trace", _("the traced accesses in time, decoded (the newest COUNT)"));
  trace->add_option("COUNT", p.cuantos, _("how many of the newest"))->transform(cli_numero(0, 1 << 30));
  CLI::Option* o_vcd = trace->add_option("--vcd", p.vcd, _("write the lines, registers and analog channels over time as VCD"))
                           ->check(no_vacio())->type_name("FILE");
  CLI::Option* o_csv = trace->add_option("--csv", p.csv, _("write the change log as CSV, one row per change"))
                           ->check(no_vacio())->type_name("FILE");
  o_vcd->excludes(o_csv);
  trace->footer(_("Text: a header line, then tab-separated time clock_ns pid process order access port value\n"
                  "repeats last meaning; '#' lines are remarks (older accesses overwritten)."));

  CLI::App* clear = app.add_subcommand("clear", _("empty the trace and the change log"));
  CLI::App* watch = app.add_subcommand("watch", _("print each change, time-stamped, until Ctrl+C, COUNT lines or MS"));
  watch->add_option("COUNT", p.cuenta_posicional, _("stop after this many change lines"))->transform(cli_numero(1, 1 << 30));
  watch->add_option("--count", p.cuenta, _("stop after this many change lines"))->transform(cli_numero(1, 1 << 30));
  watch->add_option("--time", p.ms, _("stop after this many milliseconds"))->transform(cli_numero(0, 1 << 30))->type_name("MS");
  watch->add_option("--only", p.solo, _("only these kinds (repeatable or a comma list; default outputs,inputs,analog)"))
      ->delimiter(',')
      ->check(CLI::IsMember({"outputs", "inputs", "analog", "registers"}))
      ->type_name("outputs|inputs|analog|registers");
  watch->add_option("--banda", p.banda, _("an analog channel is shown when it moved by more than N since shown"))
      ->transform(cli_numero(0, 255))
      ->type_name("N");
  watch->footer(_("Lines: seconds since the start, pid, process, then one tab-separated field per change;\n"
                  "the first line (pid and process \"-\") is the board as it was."));

#ifdef _WIN32
  CLI::App* serve = app.add_subcommand("servir", _("serve the board on a named pipe to io clients (IO_BOARD=pipe:NAME), until Ctrl+C"));
#else
  CLI::App* serve = app.add_subcommand("servir", _("serve the board on a socket to io clients (IO_BOARD=unix:PATH), until Ctrl+C"));
#endif
#ifdef _WIN32
  serve->add_option("--pipe", p.socket, _("the named pipe's name (default ruzi-tablero: \\\\.\\pipe\\ruzi-tablero)"))
      ->check(no_vacio())->type_name("NAME");
#else
  serve->add_option("--socket", p.socket, _("the socket's path (default $XDG_RUNTIME_DIR/ruzi/tablero.sock)"))
      ->check(no_vacio())->type_name("PATH");
#endif
  serve->add_option("--clients", p.clientes, _("clients served at once, 1..16 (default 4); each held sequence stays whole"))
      ->transform(cli_numero(1, 16))->type_name("N");
#ifdef _WIN32
  serve->footer(_("The board is the simulated board (--file), or the one IO_BOARD (else the machine's setting)\n"
                  "names: a bridge on a COM port, another server's pipe.\n"
                  "Each client that comes and goes is said on standard output, with its pid."));
#else
  serve->footer(_("The board is the simulated board (--file), or the one IO_BOARD names, a real port included.\n"
                  "Each client that comes and goes is said on standard output, with its pid.\n"
                  "An existing file at the path that is not this server's socket is never removed."));
#endif

#ifdef RUZI_RED
  // The board on the network: TLS, tokens, turns, the live view (servidor/red/).
  ArgumentosRed red;
  CLI::Option* red_opcion =
      serve->add_option("--network,--red", red.red, _("listen here for tls:// clients (ADDRESS defaults to 127.0.0.1)"))
          ->type_name("[ADDRESS:]PORT");
  CLI::Option* vista_opcion =
      serve->add_option("--view", red.vista, _("the live view in the browser (https) here"))->type_name("[ADDRESS:]PORT");
  CLI::Option* turno_opcion =
      serve->add_option("--turn", red.segundos_turno, _("a turn lasts at most this many seconds (0: no limit)"))
          ->transform(cli_numero(0, 86400))
          ->type_name("SECONDS");
  CLI::Option* cola_opcion = serve->add_option("--queue", red.max_cola, _("at most this many clients wait for a turn"))
                                 ->transform(cli_numero(1, 256))
                                 ->type_name("N");
  CLI::Option* fichas_n = serve->add_option("--tokens", red.fichas, _("make N student tokens ..."))
                              ->transform(cli_numero(1, 200))
                              ->type_name("N");
  CLI::Option* fichas_archivo = serve->add_option("--tokens-file", red.archivo_fichas,
                                                  _("... into this new file (mode 0600; never overwritten)"))
                                    ->type_name("FILE");
  fichas_n->needs(fichas_archivo);
  fichas_archivo->needs(fichas_n);
  for (CLI::Option* o : {vista_opcion, turno_opcion, cola_opcion, fichas_n}) o->needs(red_opcion);
  red_opcion->excludes(serve->get_option("--socket"))->excludes(serve->get_option("--clients"));
  serve->footer(serve->get_footer() + "\n" +
                _("With --network: over TLS to clients with a token (IO_BOARD=tls://HOST:PORT), one driver at a "
                  "time,\nthe others queued, the outputs off between turns; --view adds the live view."));
#endif
  CLI::App* reset = app.add_subcommand("reset", _("the board at power-on"));
#ifndef _WIN32
  CLI::App* probe = app.add_subcommand("probe", _("what is at the end of a serial device (the USB bridge), driving nothing"));
  std::string sonda;
  int64_t sonda_baudios = 115200, sonda_espera = 3000;
  probe->add_option("DEVICE", sonda, _("the serial device, e.g. /dev/ttyACM0"))->required()->check(no_vacio());
  probe->add_option("--baud", sonda_baudios, _("the serial rate (default 115200)"))
      ->check(CLI::Validator([](std::string& s) {
        return sondeo_baudios_validos(std::atoll(s.c_str())) ? std::string() : std::string(_("not a rate the tool can set"));
      }, "RATE"));
  probe->add_option("--wait", sonda_espera, _("how long to wait for the announcement, ms (default 3000)"))
      ->transform(cli_numero(100, 60000))
      ->type_name("MS");
  probe->footer(_("It sends nothing until the device has announced itself as a board server; then it only\n"
                  "opens a session without the fail-safe, reads the three registers and says goodbye.\n"
                  "Exit status: 0 a board server answered, 1 nothing there or not ours, 2 bad usage."));
#endif
#ifdef _WIN32
  CLI::App* choice = app.add_subcommand("choice", _("which board the io library runs on, and where that was set"));
  choice->footer(_("IO_BOARD (this user's) comes first, then the machine's setting: the value Tablero of\n"
                   "HKLM\\Software\\Ruzi (an installer's TABLERO=, or Group Policy), else the simulated board."));
#endif
  CLI::App* help = app.add_subcommand("help", _("this help, or a verb's"));
  std::vector<std::string> verbos = {"show",  "get",   "set",   "force", "write", "read",
                                     "trace", "clear", "watch", "servir", "reset", "help"
#ifndef _WIN32
                                     , "probe"
#else
                                     , "choice"
#endif
  };
  help->add_option("VERB", p.verbo_ayuda, _("a verb"))->check(CLI::IsMember(verbos));

  int r = cli_analizar(app, argc, argv);
  if (r >= 0) return r;
  if (watch->parsed() && p.cuenta >= 0 && p.cuenta_posicional >= 0) {
    return cli_mal_uso("tablero", _("watch: COUNT and --count: give one"));
  }
  for (CLI::App* a : {get, set, force}) {
    if (!a->parsed() || !a->get_subcommands().empty()) continue;
    std::string cuales;
    for (const CLI::App* b : a->get_subcommands([](const CLI::App*) { return true; }))
      cuales += (cuales.empty() ? "" : "|") + b->get_name();
    char que[512];
    snprintf(que, sizeof que, _("%s: what? one of %s"), a->get_name().c_str(), cuales.c_str());
    return cli_mal_uso("tablero", que);
  }
  if (help->parsed()) {
    CLI::App* de = p.verbo_ayuda.empty() || p.verbo_ayuda == "help" ? &app : app.get_subcommand(p.verbo_ayuda);
    // help() would describe the selected verb, "help" itself.
    std::string nombre = de == &app ? "tablero" : "tablero " + de->get_name();
    fputs(de->get_formatter()->make_help(de, nombre, CLI::AppFormatMode::Normal).c_str(), stdout);
    return 0;
  }

#ifndef _WIN32
  // A serial device, not the simulated board: its file is not touched.
  if (probe->parsed())
    return sondear_serie(sonda.c_str(), static_cast<int32_t>(sonda_baudios), static_cast<int32_t>(sonda_espera));
#endif
#ifdef _WIN32
  // The setting alone, as the io library reads it: no board is opened.
  if (choice->parsed()) {
    const AjusteTablero a = ajuste_tablero();
    if (!a.problema.empty()) fprintf(stderr, "tablero: %s\n", a.problema.c_str());
    if (a.origen == ORIGEN_ENTORNO)
      printf(_("board: %s (IO_BOARD, this user's setting)\n"), a.valor.c_str());
    else if (a.origen == ORIGEN_MAQUINA)
      printf(_("board: %s (the machine's setting %s)\n"), a.valor.c_str(), a.donde.c_str());
    else
      printf("%s\n", _("board: sim, the simulated board (nothing set: neither IO_BOARD nor the machine's setting)"));
    return 0;
  }
#endif
#ifdef RUZI_RED
  if (serve->parsed() && !red.red.empty()) {
    // The same board choice as on a socket: the simulated board (--file) or IO_BOARD's.
    const char* elegido = placa_elegida();
    bool simulado = !elegido || !elegido[0] || strcmp(elegido, "sim") == 0;
    if (!simulado && !red.vista.empty()) {
      fprintf(stderr, _("tablero: servir: --view shows the simulated board only; IO_BOARD=%s names another\n"), elegido);
      return CLI_USO;
    }
    if (!simulado && !p.ruta.empty()) {
      fprintf(stderr, _("tablero: servir: --file names a simulated board, but IO_BOARD=%s names another: give one\n"),
              elegido);
      return CLI_USO;
    }
    servir_archivo = p.ruta;
    uint8_t clase = 0;
    const char* que = nullptr;
    red.io = abrir_servido(&clase, &que);
    if (!red.io) return 1;
    return red_correr(red);
  }
#endif
  if (serve->parsed()) return servir_tablero(p);

  // Everything is checked: now the board.
  if (!archivo_usable(p.ruta, trace->parsed() || watch->parsed())) return 1;
  if (!tablero_abrir(p.ruta.empty() ? nullptr : p.ruta.c_str())) return 1;

  // Each verb's values are read before anything is printed: nothing is shown that the
  // board did not give, and no change is reported done that did not reach it.
  uint32_t antes = tablero_omitidos();
  std::string salida;
  auto linea = [&salida](const std::string& l) { salida += l + "\n"; };
  if (get->parsed()) {
    if (get_simples[0]->parsed()) linea(std::to_string(tablero_salidas()));
    if (get_simples[1]->parsed()) linea(std::to_string(tablero_entradas()));
    if (get_simples[2]->parsed()) linea(tablero_modelo_activo() ? "on" : "off");
    if (get_simples[3]->parsed()) linea(tablero_ruta());
    if (get_simples[4]->parsed()) linea(std::to_string(tablero_ultimo_orden()));
    if (get_simples[5]->parsed()) {
      EjesGrua g = tablero_ejes();
      char t[96];
      snprintf(t, sizeof t, "%.4f %.4f %.4f", g.giro, g.cuerda, g.rail);
      linea(t);
    }
    if (get_simples[6]->parsed()) linea(tablero_rachas_activas() ? "on" : "off");
    if (get_input->parsed()) linea(std::to_string((tablero_entradas() >> (p.n - 1)) & 1));
    if (get_analog->parsed()) linea(std::to_string(tablero_analogica(static_cast<int32_t>(p.n))));
    if (get_status->parsed()) {
      int32_t v = tablero_estado_forzado(static_cast<int32_t>(p.control));
      linea(v < 0 ? std::string("off") : std::to_string(v));
    }
  } else if (set->parsed()) {
    if (set_input->parsed()) tablero_poner_entrada(static_cast<int32_t>(p.n), p.valor != 0);
    if (set_inputs->parsed()) tablero_poner_entradas(static_cast<uint8_t>(p.valor));
    if (set_analog->parsed()) tablero_poner_analogica(static_cast<int32_t>(p.n), static_cast<uint8_t>(p.valor));
    if (set_model->parsed()) tablero_modelo(p.texto == "on");
    if (set_runs->parsed()) tablero_rachas(p.texto == "on");
    if (set_status->parsed())
      tablero_forzar_estado(static_cast<int32_t>(p.control), p.texto == "off" ? -1 : static_cast<int32_t>(std::stoll(p.texto)));
    if (set_axes->parsed())
      tablero_poner_ejes(EjesGrua{static_cast<float>(p.ejes[0]), static_cast<float>(p.ejes[1]), static_cast<float>(p.ejes[2])});
  } else if (force->parsed()) {
    tablero_forzar_entrada(static_cast<int32_t>(p.n), p.texto == "off" ? -1 : static_cast<int32_t>(std::stoll(p.texto)));
  } else if (write->parsed()) {
    tablero_escribir(static_cast<int32_t>(p.n), static_cast<uint8_t>(p.valor));
  } else if (read->parsed()) {
    linea(std::to_string(tablero_leer(static_cast<int32_t>(p.n))));
  } else if (trace->parsed()) {
    return traza(p);
  } else if (clear->parsed()) {
    tablero_limpiar_traza();
  } else if (watch->parsed()) {
    return vigilar(p);
  } else if (reset->parsed()) {
    tablero_reiniciar();
  } else {
    (void)show;
    return mostrar();
  }
  const CLI::App* hecho = app.get_subcommands().empty() ? nullptr : app.get_subcommands()[0];
  if (omitido(antes, hecho ? hecho->get_name().c_str() : "show")) return 1;
  fputs(salida.c_str(), stdout);
  return 0;
}
