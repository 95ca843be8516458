// What the simulated board needs from the operating system: a file mapped into memory
// that every process of the user shares, the default place of that file, and the few
// process and clock services its lock and its crane model use.
// memoria_posix.cpp (Linux); a Windows side maps a named file mapping the same way.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemoriaCompartida {
  void* base;     // the mapping; null when none
  size_t tam;
};

// Called once per attach while no other process can be attaching the same file.
// `nueva`: the file was just created or had the wrong size (its content is all zero).
typedef void (*PrepararMemoria)(void* base, size_t tam, bool nueva);

// Maps the file at `ruta` with `tam` bytes, creating it with mode 0600 when missing.
// Refuses a file that is not a regular file or not owned by the calling user. A file of
// another size is emptied and resized. Returns false with a reason in `error` (of `tam_error`
// bytes) and *m untouched on failure.
bool memoria_abrir(const char* ruta, size_t tam, PrepararMemoria preparar, MemoriaCompartida* m,
                   char* error, size_t tam_error);

// Unmaps; the file stays. Does nothing for an empty m.
void memoria_cerrar(MemoriaCompartida* m);

// The default board file: $XDG_RUNTIME_DIR/io-tablero, else io-tablero in a private
// per-user folder ($TMPDIR or /tmp, then io-tablero-<uid>, mode 0700, created if missing,
// refused if it is not ours). False with a reason in `error` when there is none.
bool memoria_ruta_defecto(char* destino, size_t tam, char* error, size_t tam_error);

uint32_t memoria_pid();                    // this process, cheap (no system call per use)
bool memoria_proceso_vivo(uint32_t pid);   // false only when surely gone
int64_t memoria_reloj_ns();                // monotonic, the same clock for every process
void memoria_ceder();                      // gives up the processor for a moment
