// SPDX-License-Identifier: MIT
// The simulated bridge chip: simavr's ATmega328P, a pseudo terminal on its UART, and the
// simulated board on its pins. See chip_puente.h.
#include "chip_puente.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <simavr/avr_extint.h>
#include <simavr/avr_ioport.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_hex.h>

#include "lineas.h"
#include "protocolo_flujo.h"
#include "tablero.h"

namespace {

// The window in which a data write's two port writes (PORTD, then PORTB) count as one:
// the firmware makes them back to back, and each access then lasts 1 us (16 cycles).
constexpr avr_cycle_count_t CICLOS_JUNTAR = 8;
constexpr avr_cycle_count_t CICLOS_TABLERO = 16000;  // the crane and the status pins: every 1 ms

avr_t* avr = nullptr;
OpcionesChip opciones;
std::atomic<bool> abierta{false};  // a host has the terminal open (watched with --dtr only)
constexpr uint16_t MCUSR = 0x54;   // its reset cause: EXTRF (bit 1) sends optiboot to wait
constexpr uint8_t EXTRF = 0x02, WDRF = 0x08;
std::atomic<int64_t> flotaciones{0};
bool lineas_puestas = false;  // every data and control pin an output, at the last look
std::thread hilo_avr, hilo_terminal;
std::atomic<bool> parar{false}, reiniciar{false}, terminal_cerrada{false};
int maestro = -1;
std::mutex cerrojo;             // the terminal's bytes in, the pins' copy
std::deque<uint8_t> entrantes;  // host -> chip
std::atomic<bool> hay_entrantes{false};
// chip -> host: each byte with the cycle its last bit leaves the line (simavr hands it over
// as its first bit goes).
std::deque<std::pair<uint8_t, avr_cycle_count_t>> salientes;
LineasChip lineas{};
std::atomic<int64_t> escrituras{0};
bool uart_libre = true;  // the UART's input fifo has room (XON/XOFF)
bool juntar_pendiente = false;
std::atomic<bool> medir_de_nuevo{false};
std::atomic<int64_t> ciclos_minimos{-1};
avr_cycle_count_t ciclo_ultima_escritura = 0;
bool hubo_escritura = false;
// A write reached the board: the gap since the one before.
void anotar_escritura() {
  if (medir_de_nuevo.exchange(false)) hubo_escritura = false, ciclos_minimos = -1;
  if (hubo_escritura) {
    int64_t d = static_cast<int64_t>(avr->cycle - ciclo_ultima_escritura);
    if (ciclos_minimos < 0 || d < ciclos_minimos) ciclos_minimos = d;
  }
  hubo_escritura = true;
  ciclo_ultima_escritura = avr->cycle;
}

avr_irq_t* irq_puerto(char puerto, int n) {
  return avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(puerto), n);
}

// The board drives the status lines: straight into PINC (the pin irqs are filtered on
// their last value, which a reset of the chip's memory does not clear).
void poner_estado() {
  uint8_t pines = PUENTE_ESTADO_A_C(tablero_registro(889));
  avr->data[0x26] = static_cast<uint8_t>((avr->data[0x26] & ~PUENTE_MASCARA_C) | pines);
}

void copiar_lineas() {
  std::lock_guard<std::mutex> l(cerrojo);
  lineas.ddrb = avr->data[0x24];
  lineas.portb = avr->data[0x25];
  lineas.ddrc = avr->data[0x27];
  lineas.portc = avr->data[0x28];
  lineas.ddrd = avr->data[0x2A];
  lineas.portd = avr->data[0x2B];
  lineas.completas = (lineas.ddrd & PUENTE_MASCARA_D) == PUENTE_MASCARA_D &&
                     (lineas.ddrb & (PUENTE_MASCARA_B_DATOS | PUENTE_MASCARA_B_CONTROL)) ==
                         (PUENTE_MASCARA_B_DATOS | PUENTE_MASCARA_B_CONTROL);
}

// The board's latches take the data lines while the control lines say 5 (channel mask)
// or 7 (outputs); the simulated board takes them from a data write. A program may write
// the byte the lines already carry (an output byte equal to the last channel mask), which
// leaves no trace on the plug, so the board is given the lines' byte as a write when the
// control leaves 5 or 7, or 2 ms after it got there, unless the lines changed meanwhile
// (then their change was the write). 2 ms: longer than the gap between two single writes
// at 115200 baud, so a following data write is not pre-empted by a glitch of the old byte.
constexpr avr_cycle_count_t CICLOS_LATCH = 32000;
bool latch_pendiente = false;
uintptr_t latch_vez = 0;
void latch_tomar() {
  latch_pendiente = false;
  tablero_escribir(888, tablero_registro(888));
  ++escrituras;
}
avr_cycle_count_t latch_a_tiempo(avr_t*, avr_cycle_count_t, void* vez) {
  if (latch_pendiente && reinterpret_cast<uintptr_t>(vez) == latch_vez) {
    latch_tomar();
    poner_estado();
  }
  return 0;
}

// The pins as the board sees them, once a half-done write has settled: a line that is
// not yet an output (the chip in reset) drives nothing, so the board is not written.
avr_cycle_count_t juntar(avr_t*, avr_cycle_count_t, void*) {
  juntar_pendiente = false;
  copiar_lineas();
  if (!lineas.completas) return 0;
  // The board's registers are the lines as it last saw them: a line that changed is a
  // write (a write of the value a line already has changes nothing on the plug).
  uint8_t datos = PUENTE_DATOS_DE(lineas.portd, lineas.portb);
  uint8_t control = PUENTE_CONTROL_DE(lineas.portb);
  if (control != (tablero_registro(890) & 0x0F)) {
    if (latch_pendiente) latch_tomar();  // the latch closes on the lines it had
    tablero_escribir(890, control);
    ++escrituras;
    anotar_escritura();
    if (control == 5 || control == 7) {
      latch_pendiente = true;
      avr_cycle_timer_register(avr, CICLOS_LATCH, latch_a_tiempo,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(++latch_vez)));
    }
  }
  if (datos != tablero_registro(888)) {
    tablero_escribir(888, datos);
    ++escrituras;
    anotar_escritura();
    latch_pendiente = false;
  }
  poner_estado();
  return 0;
}

void al_cambiar_puerto(avr_irq_t*, uint32_t, void*) {
  if (juntar_pendiente) return;
  juntar_pendiente = true;
  avr_cycle_timer_register(avr, CICLOS_JUNTAR, juntar, nullptr);
}

// The firmware read the status pins: the board sees a status read.
void al_leer_estado(avr_irq_t*, uint32_t, void*) {
  if (lineas.completas) tablero_leer(889);
  poner_estado();
}

void dormir(avr_t* a, avr_cycle_count_t cuanto);

avr_cycle_count_t cada_ms(avr_t*, avr_cycle_count_t cuando, void*) {
  // The pin log: each time the board's lines stop being driven (a reset, a bootloader).
  const bool puestas = (avr->data[0x2A] & PUENTE_MASCARA_D) == PUENTE_MASCARA_D &&
                       (avr->data[0x24] & (PUENTE_MASCARA_B_DATOS | PUENTE_MASCARA_B_CONTROL)) ==
                           (PUENTE_MASCARA_B_DATOS | PUENTE_MASCARA_B_CONTROL);
  if (lineas_puestas && !puestas) ++flotaciones;
  lineas_puestas = puestas;
  tablero_esperar_cambio(tablero_ultimo_cambio(), 0);  // moves the crane on
  poner_estado();
  dormir(avr, 0);  // a chip that never sleeps (a bootloader's busy loops) keeps pace too
  return cuando + CICLOS_TABLERO;
}

// The cycles one byte takes on the line at the rate the firmware set (8N1: 10 bits).
avr_cycle_count_t ciclos_por_byte() {
  uint32_t ubrr = avr->data[0xC4] | ((avr->data[0xC5] & 0x0F) << 8);
  return 10u * ((avr->data[0xC0] & 0x02) ? 8u : 16u) * (ubrr + 1);
}

// Frames counted as they cross (the chip's thread only), and the chip's own time for each
// exchange: from the cycle the first byte after the last answer reached its UART to the
// cycle the answer's last byte has left the line. Counted in the chip's cycles, so what
// the host, the terminal and the simulator's pace add is not in it.
FlujoReceptor de_chip, a_chip;
std::atomic<int64_t> entrantes_tramas{0}, respuestas{0}, anuncios{0};
std::atomic<int64_t> bytes_linea{0}, ciclos_intercambios{0};
avr_cycle_count_t inicio_intercambio = 0;
bool intercambio_abierto = false;
void contar(FlujoReceptor* r, uint8_t b, bool del_chip) {
  ++bytes_linea;
  if (!del_chip && !intercambio_abierto) {
    intercambio_abierto = true;
    inicio_intercambio = avr->cycle;
  }
  int e = flujo_receptor_byte(r, b);
  if (e == FLUJO_MALA) r->n = 0;  // counting only: a bad frame is dropped whole
  if (e != FLUJO_TRAMA) return;
  if (!del_chip) {
    ++entrantes_tramas;
  } else if (r->tipo == FLUJO_ANUNCIO) {
    ++anuncios;
  } else if (r->tipo == FLUJO_VALOR || r->tipo == FLUJO_RESULTADO || r->tipo == FLUJO_PONG) {
    ++respuestas;
    // The byte leaves the data register now and the line one byte time later.
    if (intercambio_abierto)
      ciclos_intercambios += static_cast<int64_t>(avr->cycle + ciclos_por_byte() -
                                                  inicio_intercambio);
    intercambio_abierto = false;
  }
}

void al_salir_byte(avr_irq_t*, uint32_t valor, void*) {
  uint8_t b = static_cast<uint8_t>(valor);
  contar(&de_chip, b, true);
  salientes.emplace_back(b, avr->cycle + ciclos_por_byte());
}

// The bytes whose last bit has left the line, to the host.
void entregar(avr_cycle_count_t ahora) {
  uint8_t buf[64];
  size_t n = 0;
  while (!salientes.empty() && salientes.front().second <= ahora && n < sizeof buf) {
    buf[n++] = salientes.front().first;
    salientes.pop_front();
  }
  if (n == 0 || terminal_cerrada || maestro < 0 || (opciones.dtr && !abierta)) return;
  // Nobody at the other end, or a full buffer: the bytes are lost, as on a USB serial chip.
  if (write(maestro, buf, n) != static_cast<ssize_t>(n)) {
  }
}
void al_xon(avr_irq_t*, uint32_t, void*) { uart_libre = true; }
void al_xoff(avr_irq_t*, uint32_t, void*) { uart_libre = false; }

// The chip's time against the wall clock, kept from the UART's own cadence (a cycle timer
// every byte time, whether the chip sleeps or spins on its UART): the chip runs at most
// ADELANTO_NS ahead of the wall clock and sleeps until the clock has caught up, so no byte
// leaves it much sooner than the line would let it. A host's bytes wait at most one byte
// time for the chip to take them. simavr's own sleep catches up on lost time by running
// flat out, so a chip that fell behind on a loaded machine would live through a batch's
// pause or the fail-safe's wait in a few milliseconds: time lost by more than 2 ms is given
// up instead, never raced after.
constexpr int64_t ADELANTO_NS = 20000;
int64_t base_pared_ns = -1;
avr_cycle_count_t base_ciclo = 0;
int64_t pared_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
void a_compas(avr_cycle_count_t ciclo) {
  int64_t ahora = pared_ns();
  if (base_pared_ns < 0 || ciclo < base_ciclo) {
    base_pared_ns = ahora;
    base_ciclo = ciclo;
    return;
  }
  int64_t objetivo = base_pared_ns +
                     static_cast<int64_t>((ciclo - base_ciclo) * 1000000000ull / avr->frequency);
  if (objetivo - ahora > ADELANTO_NS) {
    timespec t{static_cast<time_t>(objetivo / 1000000000),
               static_cast<long>(objetivo % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
  } else if (ahora - objetivo > 2000000) {
    base_pared_ns = ahora;
    base_ciclo = ciclo;
  }
}
// The pace is kept by the cycle timer below; the chip's sleep just lets the cycles pass.
void dormir(avr_t*, avr_cycle_count_t) {}

// Every byte time at the rate the firmware set: the pace, the chip's bytes that have crossed
// the line, then what the host has sent, into the UART's input while it has room (simavr
// times each byte from there).
avr_cycle_count_t dar_bytes(avr_t*, avr_cycle_count_t cuando, void*) {
  a_compas(cuando);
  entregar(cuando);
  avr_irq_t* entrada = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
  while (hay_entrantes.load(std::memory_order_acquire)) {
    uint8_t b;
    {
      std::lock_guard<std::mutex> l(cerrojo);
      if (!uart_libre || entrantes.empty()) break;
      b = entrantes.front();
      entrantes.pop_front();
      hay_entrantes = !entrantes.empty();
    }
    avr_raise_irq(entrada, b);
    contar(&a_chip, b, false);
  }
  return cuando + ciclos_por_byte();
}

// A USB serial chip's DTR line as the kernel drives it: low until a program opens the
// port, raised by the open, dropped at the last close when HUPCL is set. On an Uno or a
// Nano its rising edge resets the microcontroller. (An explicit toggle, as avrdude makes,
// comes as SIGHUP to banco_puente: a pseudo terminal has no modem lines.)
bool dtr_bajo = true;
void seguir_dtr(bool colgada) {
  if (!opciones.dtr) return;
  if (!colgada && !abierta) {
    abierta = true;
    if (dtr_bajo) {
      reiniciar = true;
      tcflush(maestro, TCOFLUSH);  // the reset is at the open: nothing from before it arrives
    }
    dtr_bajo = false;
  } else if (colgada && abierta) {
    abierta = false;
    termios t;  // the host's end's settings, which outlive its close
    if (tcgetattr(maestro, &t) == 0 && (t.c_cflag & HUPCL)) dtr_bajo = true;
  }
}

void leer_terminal() {
  uint8_t buf[256];
  while (!parar && !terminal_cerrada) {
    pollfd p{maestro, POLLIN, 0};
    int r = poll(&p, 1, opciones.dtr ? 1 : 10);  // an open is seen within 1 ms
    seguir_dtr(r > 0 && (p.revents & POLLHUP));
    if (r <= 0 || !(p.revents & POLLIN)) {
      if (r > 0) usleep(10000);  // no host has the terminal open now
      continue;
    }
    ssize_t n = read(maestro, buf, sizeof buf);
    if (n > 0) {
      std::lock_guard<std::mutex> l(cerrojo);
      entrantes.insert(entrantes.end(), buf, buf + n);
      hay_entrantes = true;
    } else {
      usleep(10000);  // EIO: no host has the terminal open now
    }
  }
}

void conectar() {
  uint32_t f = 0;
  avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &f);
  // No sleep at every poll of the UART's status: a bootloader polls it, and would crawl.
  f &= ~(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
  avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &f);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                          al_salir_byte, nullptr);
  // XON and XOFF say each time they are raised, not only when their value changes: XON
  // comes again and again while the UART's fifo has room, with the same value.
  for (int n : {UART_IRQ_OUT_XON, UART_IRQ_OUT_XOFF}) {
    avr_irq_t* irq = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), n);
    irq->flags &= ~IRQ_FLAG_FILTERED;
    avr_irq_register_notify(irq, n == UART_IRQ_OUT_XON ? al_xon : al_xoff, nullptr);
  }
  // Every port and direction write, also one of the value the register held before a
  // reset (the irqs are filtered on their last value, which the reset does not clear).
  for (char p : {'B', 'D'})
    for (int n : {IOPORT_IRQ_REG_PORT, IOPORT_IRQ_DIRECTION_ALL}) {
      avr_irq_t* irq = irq_puerto(p, n);
      irq->flags &= ~IRQ_FLAG_FILTERED;
      avr_irq_register_notify(irq, al_cambiar_puerto, nullptr);
    }
  // Every read of PINC, not only those that give a new value.
  avr_irq_t* leido = irq_puerto('C', IOPORT_IRQ_REG_PIN);
  leido->flags &= ~IRQ_FLAG_FILTERED;
  avr_irq_register_notify(leido, al_leer_estado, nullptr);
}

// INT0 and INT1 share their pins with data lines, and the firmware never enables them;
// simavr still polls a low level on them every cycle, which alone takes a whole core
// and leaves the chip behind the wall clock on a loaded machine.
void sin_sondeo_de_nivel() {
  for (uint8_t n = 0; n < 2; ++n) avr_extint_set_strict_lvl_trig(avr, n, 0);
}

void temporizadores() {
  sin_sondeo_de_nivel();
  avr_cycle_timer_register(avr, ciclos_por_byte(), dar_bytes, nullptr);
  avr_cycle_timer_register(avr, CICLOS_TABLERO, cada_ms, nullptr);
}

void correr() {
  // Waits of a few tens of microseconds: the kernel's default slack (50 us) would be most
  // of each.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  while (!parar) {
    if (reiniciar.exchange(false)) {
      avr_reset(avr);            // the lines float, then go to the firmware's power-on levels
      avr->data[MCUSR] = EXTRF;  // the reset pin: a bootloader waits for a host
      avr->state = cpu_Running;  // also when the reset came while the firmware slept
      juntar_pendiente = latch_pendiente = false;  // the reset dropped the cycle timers
      temporizadores();
    }
    int estado = avr_run(avr);
    if (avr->pc == avr->reset_pc && (avr->data[MCUSR] & WDRF)) {
      // The chip's own reset (a bootloader's watchdog starts the firmware so).
      juntar_pendiente = latch_pendiente = false;
      temporizadores();
    }
    if (estado == cpu_Done || estado == cpu_Crashed) {
      std::fprintf(stderr, "chip_puente: the simulated chip stopped (state %d)\n", estado);
      break;
    }
  }
}

}  // namespace

bool chip_iniciar(const std::string& elf, const std::string& enlace, std::string* terminal,
                  const OpcionesChip& o) {
  opciones = o;
  elf_firmware_t f;
  std::memset(&f, 0, sizeof f);
  if (!elf.empty() && elf_read_firmware(elf.c_str(), &f) != 0) {
    std::fprintf(stderr, "chip_puente: cannot read the firmware %s\n", elf.c_str());
    return false;
  }
  avr = avr_make_mcu_by_name("atmega328p");
  if (!avr) return false;
  avr_init(avr);
  f.frequency = 16000000;
  if (!elf.empty()) avr_load_firmware(avr, &f);
  avr->frequency = 16000000;
  if (!opciones.arranque.empty()) {
    // A bootloader at the top of the flash, and the BOOTRST fuse: every reset starts it.
    uint32_t tam = 0, inicio = 0;
    uint8_t* codigo = read_ihex_file(opciones.arranque.c_str(), &tam, &inicio);
    if (!codigo || inicio + tam > avr->flashend + 1) {
      std::fprintf(stderr, "chip_puente: cannot read the bootloader %s\n",
                   opciones.arranque.c_str());
      std::free(codigo);
      return false;
    }
    avr_loadcode(avr, codigo, tam, inicio);
    std::free(codigo);
    avr->reset_pc = avr->pc = inicio;
    avr->codeend = avr->flashend;  // what the bootloader writes runs too
  }

  int esclavo = -1;
  char nombre[128];
  if (openpty(&maestro, &esclavo, nombre, nullptr, nullptr) < 0) {
    std::fprintf(stderr, "chip_puente: no pseudo terminal: %s\n", std::strerror(errno));
    return false;
  }
  // Both ends raw. The host's end above all: a terminal in its default cooked mode
  // echoes what the chip sends back to the chip until a host opens it and sets it raw
  // (a USB serial device without a host echoes nothing).
  termios tio;
  for (int fd : {maestro, esclavo}) {
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    if (opciones.dtr && fd == esclavo) tio.c_cflag |= HUPCL;  // as a serial port starts
    tcsetattr(fd, TCSANOW, &tio);
  }
  close(esclavo);  // the host opens it; until then the chip's bytes wait in the terminal
  fcntl(maestro, F_SETFL, fcntl(maestro, F_GETFL) | O_NONBLOCK);
  if (!enlace.empty()) {
    struct stat st;
    if (lstat(enlace.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "chip_puente: %s exists and is not a link; left alone\n",
                     enlace.c_str());
        return false;
      }
      unlink(enlace.c_str());
    }
    if (symlink(nombre, enlace.c_str()) != 0) {
      std::fprintf(stderr, "chip_puente: cannot link %s: %s\n", enlace.c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  if (terminal) *terminal = nombre;
  conectar();
  temporizadores();
  avr->sleep = dormir;
  parar = false;
  hilo_terminal = std::thread(leer_terminal);
  hilo_avr = std::thread(correr);
  return true;
}

void chip_cerrar_terminal() {
  if (terminal_cerrada.exchange(true)) return;
  if (hilo_terminal.joinable()) hilo_terminal.join();
  close(maestro);
}

void chip_parar() {
  parar = true;
  if (hilo_avr.joinable()) hilo_avr.join();
  chip_cerrar_terminal();
}

void chip_reiniciar() { reiniciar = true; }

LineasChip chip_lineas() {
  std::lock_guard<std::mutex> l(cerrojo);
  return lineas;
}

int64_t chip_escrituras() { return escrituras; }
int64_t chip_tramas_entrantes() { return entrantes_tramas; }
int64_t chip_respuestas() { return respuestas; }
int64_t chip_anuncios() { return anuncios; }
int64_t chip_flotaciones() { return flotaciones; }
int64_t chip_baudios() {
  // UBRR0 (0xC4, 0xC5) and U2X0 of UCSR0A (0xC0): the rate the firmware set.
  return static_cast<int64_t>(avr->frequency * 10 / ciclos_por_byte());
}
int64_t chip_bytes_linea() { return bytes_linea; }
int64_t chip_ciclos_intercambios() { return ciclos_intercambios; }
void chip_medir_accesos() { medir_de_nuevo = true; }
int64_t chip_ciclos_entre_accesos() { return ciclos_minimos; }
