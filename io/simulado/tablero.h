// The simulated controller board: the board's side of the parallel-port protocol, its state
// kept in a shared-memory file so every process of a user sees one board.
//
// libio.so (io.dll) calls the register functions from its 13 entry points; tools, the
// panel and tests attach to the same file and use the rest. All functions are safe to call
// from several threads and processes at once. Every function attaches on first use
// (tablero_abrir(nullptr)) when no board is attached yet.
#pragma once

#include <cstdint>

// One register access as the board saw it.
struct AccesoPuerto {
  uint32_t orden;     // running number over all processes, from 1; 0 marks an empty slot
  uint16_t puerto;    // 888, 889, 890 (or any other address an entry point was given)
  uint8_t valor;      // the byte written, or read
  uint8_t escritura;  // 1 write, 0 read
};

// Attaches to the board file at `ruta`; null: the IO_SIM_FILE setting, else the default
// ($XDG_RUNTIME_DIR/io-tablero, else a private per-user folder under /tmp). Creates it
// (mode 0600) with a board at power-on when missing. Returns false, with a reason on
// standard error, when the file cannot be used (not ours, wrong size, no memory map).
bool tablero_abrir(const char* ruta);
const char* tablero_ruta();  // the attached file, "" when none
void tablero_cerrar();

// Power-on state: outputs 0, no input active, analog channels 0, no forced status, the
// trace emptied (the crane model, if any, back at its start position).
void tablero_reiniciar();

// Register level: a byte written to / read from a port address.
void tablero_escribir(int32_t puerto, uint8_t valor);
uint8_t tablero_leer(int32_t puerto);

// Board side.
uint8_t tablero_salidas();                        // the output latch
uint8_t tablero_entradas();                       // inputs as the board shows them, 1 = active
void tablero_poner_entradas(uint8_t byte);        // sets all eight inputs
void tablero_poner_entrada(int32_t n, bool activa);  // one input, 1..8
uint8_t tablero_analogica(int32_t canal);         // channel 1..4
void tablero_poner_analogica(int32_t canal, uint8_t valor);
// Makes the status register read `valor` whenever the control register holds `control`
// (0..15); valor -1 ends it. For the odd status bits a real board may show.
void tablero_forzar_estado(int32_t control, int32_t valor);

// Trace of register accesses, a bounded ring (the oldest are overwritten).
// Copies up to `max` accesses with orden > `desde`, oldest first; returns how many.
uint32_t tablero_traza(AccesoPuerto* destino, uint32_t max, uint32_t desde);
uint32_t tablero_ultimo_orden();  // orden of the newest access, 0 when none
void tablero_limpiar_traza();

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
void tablero_poner_ejes(EjesGrua ejes);
