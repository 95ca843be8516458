// SPDX-License-Identifier: MIT
// The bridge on a simulated ATmega328P (simavr): the firmware's ELF runs on the simulated
// chip, its UART is a pseudo terminal for the host, and its pins drive the simulated
// board (io/simulado) at the level of the plug's lines, as a real board would see
// them: the pins' levels are turned into what a PC register would hold and fed to the
// board's register functions; the status pins show the board's status register.
// One chip per process; it runs in a thread of its own until chip_parar.
#pragma once

#include <cstdint>
#include <string>

struct LineasChip {
  uint8_t ddrb, ddrc, ddrd;
  uint8_t portb, portc, portd;
  bool completas;  // every data and control pin is an output
};

// What a board adds to the bare chip: a bootloader (an Intel hex file, loaded where it
// says, with the BOOTRST fuse: every reset starts it, and the reset pin's resets say
// EXTRF in MCUSR), and the DTR line of its USB serial chip (the first open, and an open
// after a close with HUPCL, resets the chip).
struct OpcionesChip {
  std::string arranque;
  bool dtr = false;
};

// Loads `elf` (none: an empty flash) and starts the chip. The pseudo terminal's name is put in
// *terminal. With `enlace` not empty a symbolic link of that name points at the terminal (an
// existing file of that name that is not a symbolic link is left alone: false). Returns false with
// the reason on standard error. The board is the process's attached simulated board.
bool chip_iniciar(const std::string& elf, const std::string& enlace, std::string* terminal,
                  const OpcionesChip& opciones = {});
// Stops the chip and closes the terminal (the host sees the link go away).
void chip_parar();
// Closes the terminal only: the chip runs on with nobody at the other end.
void chip_cerrar_terminal();
// Resets the chip (its reset pin), as the opening of the port does on many boards.
void chip_reiniciar();
// The pins now (copied under the chip's lock).
LineasChip chip_lineas();
// Writes the board saw from the pins since start.
int64_t chip_escrituras();
// Whole good frames through the terminal since start: host to chip, and the chip's
// answers (VALOR, RESULTADO, PONG; a round trip each).
int64_t chip_tramas_entrantes();
// The fewest chip cycles seen between two register writes reaching the board since
// chip_medir_accesos (-1 when fewer than two came): the firmware's access time.
void chip_medir_accesos();
int64_t chip_ciclos_entre_accesos();
int64_t chip_respuestas();
// Announcements the chip has sent since start (the first one: its start is over).
int64_t chip_anuncios();
// How often the data and control pins stopped being all outputs (floated) since start.
int64_t chip_flotaciones();
// The UART's rate as the firmware has set it now (baud).
int64_t chip_baudios();
// Bytes that have crossed the line since start, both ways.
int64_t chip_bytes_linea();
// The chip's own time in its exchanges since start, in its cycles (16 per microsecond):
// for each answer (VALOR, RESULTADO, PONG), from the first byte after the answer before it
// reaching the UART to the answer's last byte leaving the line. The firmware's side of a
// round trip, free of the host's, the terminal's and the simulator's pace.
int64_t chip_ciclos_intercambios();
