// SPDX-License-Identifier: MIT
// The simulated controller board: the board's side of the parallel-port protocol, its state
// kept in a shared-memory file so every process of a user sees one board.
//
// libio.so (io.dll) calls the register functions from its 13 entry points; tools, the
// panel and tests attach to the same file and use the rest. All functions are safe to call
// from several threads and processes at once. Every function attaches on first use
// (tablero_abrir(nullptr)) when no board is attached yet.
//
// How the board is shared (tablero.cpp, memoria_posix.cpp, memoria_win32.cpp):
// - Made atomically. A new board file is set up whole under a temporary name in its
//   folder, its blocks allocated (a full file system is an error at attach time, never a
//   SIGBUS later), and only then linked under its name; link() fails when a racer's board
//   is already there, and that board is used as it is, never wiped.
// - Only our own files change. A file is ours when its whole header proves it (magic,
//   version, size, layout and a checksum; an older version's by its own size and
//   padding). Ours of another version or size is replaced by a new board (renamed over
//   it, so processes still on the old one keep a whole old board, its mode untouched);
//   any other file is refused, named on standard error, and left byte for byte as it
//   was. Ours of this version with a wider mode is set back to 0600.
// - One lock per board: a robust, process-shared pthread mutex on a cache line of its own
//   (Windows: the holder's pid in the lock line). Waiters spin a moment, then sleep.
//   A holder that dies hands it over at once (EOWNERDEAD; Windows: its process gone) and the taker
//   mends what it left half done: a trace slot (and a change record) is emptied, filled
//   and numbered before it is counted, so the newest one is whole; the write under way
//   is applied again when the trace had counted it (as a record or as part of a polling
//   run's repetition), dropped when not; every polling run then ends with its accesses
//   under way recorded, a repetition counted half is counted whole, and the change log's
//   newest record, its wake-up word and the board as it is are made to agree, so the
//   registers are those of the newest traced writes. Each sleep lasts a tenth of a second at
//   most; then the holder is looked at: one that is stopped (Ctrl+Z, a debugger) is said
//   once with its pid and name, and accesses are skipped without waiting again while that
//   holding lasts; a lock whose holder is gone, whose bytes are not those of a lock
//   (checked before the C library reads them), or that a running process has held for
//   over two seconds (no board step takes a millisecond) is set up anew and said so.
// - Whole sequences. The io library exports an optional pair, RetenerTablero and
//   SoltarTablero, that the binding looks up after the thirteen and calls around each
//   register sequence (its process lock's outermost holding) when the loaded io has both:
//   the outside io library, which has neither, sees the same calls as ever. While a
//   thread holds the board its accesses take no lock of their own, so no other process
//   gets between them; without a hold each access takes the lock alone. A hold that
//   could not be had drops the accesses inside it rather than run them unlocked: half a
//   sequence on the port is worse than none.
// - No fault from the file. A file cut short under a mapping raises SIGBUS; a handler
//   puts private zero pages in its place, and the board is then absent for that process
//   (said once); a holder it happens to hands the lock over as a holder that died would.
//   Waits on the lock are our own futex calls, whose error on a vanished page comes back
//   to us. Every value read from the file is checked or clamped before use.
#pragma once

#include <cstdint>

// The board's clock: nanoseconds of a monotonic clock that every process on the machine
// shares (CLOCK_MONOTONIC on Linux, QueryPerformanceCounter on Windows). On Linux it is
// read through the processor's time-stamp counter where the kernel keeps CLOCK_MONOTONIC
// on it, re-anchored every millisecond: within a microsecond of CLOCK_MONOTONIC, never
// going back in a thread; the times the board records never go back at all.
int64_t tablero_ahora_ns();

// One register access as the board saw it (the trace ring).
struct AccesoPuerto {
  uint32_t orden;         // running number over all processes, from 1; 0 marks an empty slot
  uint16_t puerto;        // 888, 889, 890 (or any other address an entry point was given)
  uint8_t valor;          // the byte written, or read
  uint8_t escritura;      // 1 write, 0 read
  uint32_t pid;           // the process that made it
  uint32_t repeticiones;  // how many more times the run it belongs to was repeated (0 = once)
  int64_t ns;             // board clock at the access (its first occurrence)
  int64_t ns_ultimo;      // board clock at its last repetition (== ns when none)
  char proceso[16];       // the process's name (Linux comm, Windows exe base name), NUL-ended
};
// Run compression: when a process repeats the same sequence of up to
// TABLERO_RACHA_MAXIMA accesses, at least one of them a read, with the same answers (a polling loop
// such as EsperaOn: write control 3, read status, write control 1, read status, ...), its second
// occurrence is recorded and every later repetition is counted in the `repeticiones` of those
// records and moves their `ns_ultimo` instead of being appended, so a poller cannot flush the
// history. The accesses of a repetition under way are recorded (with their own times)
// only when it turns out different, e.g. the read that sees an input change.
// So `orden` is the order in which accesses were recorded: a poller's last, different
// repetition may come after another process's accesses that happened during it.
constexpr uint32_t TABLERO_RACHA_MAXIMA = 16;
// Run compression on (the default) or off, for the whole board and every process; off,
// each access is recorded by itself (tests that count a poller's reads). Kept over
// tablero_reiniciar, like the model switch.
void tablero_rachas(bool activas);
bool tablero_rachas_activas();

// Attaches to the board file at `ruta`; null: the IO_SIM_FILE setting, else the default
// ($XDG_RUNTIME_DIR/io-tablero, else io-tablero in a private per-user folder
// $TMPDIR-or-/tmp/io-tablero-<uid>). Creates it (mode 0600, made whole before it appears)
// with a board at power-on and the crane model on when missing; a board file of ours of
// another version gets the same. Returns false, with a reason on standard error, when the
// file cannot be used: any file that is not a board file of ours (other content, another
// user's, not a regular file) is refused and left exactly as it was; also no room, no
// memory map. A board file of ours with a wider mode is set back to 0600.
// A board already attached is let go first: call it before other threads of the process
// use the board. A failed attach is not retried by first use until tablero_abrir or
// tablero_cerrar is called again (each board call then does nothing, reads give 0xFF).
bool tablero_abrir(const char* ruta);
const char* tablero_ruta();  // the attached file, "" when none (does not attach)

// Holds the board for the calling thread, so that the port accesses it makes until
// tablero_soltar come one after another with no other process's in between (a register
// sequence). Nests; each call needs its tablero_soltar. While held, each access takes no
// lock of its own. When the board cannot be had (its holder is stopped: said on standard
// error) the accesses until tablero_soltar do nothing and reads give 0xFF.
void tablero_retener();
void tablero_soltar();
// How many of the calling thread's board calls so far found the board unusable and did
// nothing (no board file, its holder stopped, the file cut short under the program; a
// hold that could not be had counts once, and each access inside it): a tool compares
// it before and after what it did to tell whether it happened.
uint32_t tablero_omitidos();
void tablero_cerrar();  // lets go of the mapping; the file stays

// Power-on state (when the lock is held by a stopped process, the lock is set up anew
// first: the user asked for a working board): registers and outputs 0, no input active, analog
// channels 0, no forced status or input, the trace and the change log emptied (numbering goes on),
// the crane back at mid-travel on the real clock. The model stays switched as it was.
void tablero_reiniciar();

// Register level: a byte written to / read from a port address. The board sees bits 0..3
// of the control register:
//   control 7: a byte written to data (888) goes to the output latch;
//   control 5: a byte written to data is taken as the channel mask; writing control 8
//     converts the channel it picks: its lowest set bit of 0..3 (1, 2, 4, 8 = channels
//     1..4; 3 converts channel 1); no bit of 0..3 set converts 0;
//   status (889) bits 3..6 show: control 3 inputs 1..4 and control 1 inputs 5..8, an
//     active input reading 0; control 2 the low and control 0 the high four bits of the
//     last conversion, as they are; bits 0..2 and 7 read 0;
//   any other control value: idle, status 0x78 (every status line high);
//   a status byte forced for the control value wins over all of this.
// Reading 888 or 890 gives the register as last written; writing 889 does nothing; any
// other address is an empty bus: writes vanish, reads give 0xFF. Every access is traced.
void tablero_escribir(int32_t puerto, uint8_t valor);
uint8_t tablero_leer(int32_t puerto);

// Board side.
uint8_t tablero_salidas();   // the output latch
uint8_t tablero_entradas();  // inputs as the board shows them, 1 = active
// Sets the inputs' own values (the switches). While the crane model runs, inputs 1..6
// show its limit switches instead and only 7 and 8 show these; analog channel 1 likewise
// shows the turning angle.
void tablero_poner_entradas(uint8_t byte);           // sets all eight inputs
void tablero_poner_entrada(int32_t n, bool activa);  // one input, 1..8
uint8_t tablero_analogica(int32_t canal);            // channel 1..4
void tablero_poner_analogica(int32_t canal, uint8_t valor);
// Makes the status register read `valor` whenever the control register holds `control`
// (0..15); valor -1 ends it. For the odd status bits a real board may show.
void tablero_forzar_estado(int32_t control, int32_t valor);

// Trace of register accesses, a bounded ring (the oldest are overwritten).
// Copies up to `max` accesses with orden > `desde`, oldest first; returns how many.
uint32_t tablero_traza(AccesoPuerto* destino, uint32_t max, uint32_t desde);
uint32_t tablero_ultimo_orden();  // orden of the newest access, 0 when none
void tablero_limpiar_traza();     // empties the trace and the change log

// The crane model: three axes driven by the output latch, advanced from elapsed time
// whenever the board is touched. While it runs it drives inputs 1 to 6 (limit switches)
// and analog channel 1 (the turning angle); a forced input still wins.
struct EjesGrua {
  float giro;    // 0 = left limit (input 1) .. 1 = right limit (input 2)
  float cuerda;  // 0 = rope in, high limit (input 4) .. 1 = rope out, low limit (input 3)
  float rail;    // 0 = rear limit (input 6) .. 1 = front limit (input 5)
};
void tablero_modelo(bool activo);  // on or off; tests that script the inputs switch it off
bool tablero_modelo_activo();
EjesGrua tablero_ejes();
void tablero_poner_ejes(EjesGrua ejes);  // each axis clamped to 0..1

// ---- Additions ----

// Time one axis takes from end to end, in milliseconds: the crane's one speed setting.
// Not a multiple of Ruzi's 500 ms watcher period, so a limit reached under automatic
// running stays visibly active until the watcher reverses the motor.
constexpr int32_t TABLERO_MS_RECORRIDO = 4200;
// Accesses the trace ring holds.
constexpr uint32_t TABLERO_TRAZA_CAPACIDAD = 16384;

// Holds input n (1..8) at `valor` (1 active, 0 inactive) over the model and the value set
// with tablero_poner_entrada; valor -1 lets it go. tablero_reiniciar lets all go.
void tablero_forzar_entrada(int32_t n, int32_t valor);

// The raw byte forced for `control` (0..15), or -1 when none.
int32_t tablero_estado_forzado(int32_t control);

// Content of a register without making an access (nothing is traced): 888 the data
// register, 889 the status the board shows now, 890 the control register; other
// addresses read as an empty bus (0xFF).
uint8_t tablero_registro(int32_t puerto);

// The whole board at one instant, for tools and the panel.
struct FotoTablero {
  uint8_t datos, control, estado;  // registers (estado: what a status read gives now)
  uint8_t salidas;                 // output latch
  uint8_t entradas;                // inputs as shown, 1 = active
  uint8_t entradas_propias;        // as set with tablero_poner_entrada(s)
  uint8_t forzadas_mascara;        // inputs held by tablero_forzar_entrada ...
  uint8_t forzadas_valor;          // ... and the value each is held at
  uint8_t analogica[4];            // channels 1..4 as converted now
  int16_t estado_forzado[16];      // per control value, -1 none
  bool modelo_activo;
  EjesGrua ejes;
  uint32_t ultimo_orden;
};
void tablero_foto(FotoTablero* foto);

// The crane model's clock. Off (the default, and after tablero_reiniciar): real monotonic
// time, the same for every process. On: time stands still except for
// tablero_avanzar_reloj, for every process on the board (tests use it to step the crane).
void tablero_reloj_manual(bool activo);
void tablero_avanzar_reloj(int32_t ms);

// ---- The board in time ----

// One observable change of the board: the board as it is after the change.
struct CambioTablero {
  uint32_t numero;                 // running, from 1; 0 marks an empty slot
  uint32_t pid;                    // the process whose access (or model step) made the change
  int64_t ns;                      // board clock at the change; for a limit reached by the
                                   // crane model, the exact time the axis reached it
  uint8_t salidas;                 // output latch, bit n-1 = line n
  uint8_t entradas;                // inputs as shown, 1 = active
  uint8_t datos, control, estado;  // registers (estado: what a status read gives now)
  uint8_t analogica[4];            // channels 1..4 as shown
  uint8_t modelo_activo;
  float ejes[3];  // crane axes 0..1: giro, cuerda, rail (as in EjesGrua)
  char proceso[16];
};
// A change is recorded whenever the output latch, the inputs as shown, an analog channel
// as shown, or the model switch changes (not for an axis moving alone), and when a
// register changes by an access that is not a repetition of a compressed run (a poller
// would otherwise add two a microsecond). The crane model's steps are recorded at the
// time they happen on its clock: each limit reached or left, each step of channel 1.
// While the manual clock runs (tablero_reloj_manual), the model's clock stands in for
// the board clock in this log, counted on from the time it was switched on.
// tablero_reiniciar and tablero_limpiar_traza start the log again (numbering goes on)
// with one record of the board as it is.
constexpr uint32_t TABLERO_CAMBIOS_CAPACIDAD = 16384;
// Copies up to `max` changes with numero > `desde`, oldest first; returns how many.
uint32_t tablero_cambios(CambioTablero* destino, uint32_t max, uint32_t desde);
uint32_t tablero_ultimo_cambio();  // numero of the newest change, 0 when none
// Waits until a change newer than `desde` is recorded or `ms` milliseconds pass (futex
// on Linux, a short-sleep poll on Windows; ms < 0 counts as 0). Returns
// tablero_ultimo_cambio(). The crane model is advanced while waiting, so a limit the
// crane reaches on its own wakes the waiter.
uint32_t tablero_esperar_cambio(uint32_t desde, int32_t ms);

// Where the kept history starts: the trace holds accesses after tablero_traza_inicio()
// (older ones were cleared), the log changes after tablero_cambios_inicio(). When the
// oldest kept entry is numbered above inicio + 1, the ring wrapped and the ones between
// were overwritten.
uint32_t tablero_traza_inicio();
uint32_t tablero_cambios_inicio();
