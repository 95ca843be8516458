#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The machine's board setting end to end: a scratch file at the setting's own path, seen
# only inside a private mount namespace (bwrap; the machine's own folder is never touched),
# read by `tablero board` and by libio.so (through comprobar_placa):
#   ajuste_maquina.sh <tablero> <comprobar_placa> <the setting's path>
# Exit 77 (skipped) where bwrap cannot make the namespace.
set -u
tablero=$1 comprobar=$2 ajuste=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fallos=0
fallo() { echo "FALLO: $*" >&2; fallos=$((fallos + 1)); }
bien() { echo "ok: $*"; }
export IO_SIM_FILE=$tmp/tablero
unset IO_BOARD

# The setting's folder, in the namespace only: bound over the folder where it exists; else a
# tmpfs on its parent with the parent's entries bound back (so no mount point is made on
# the machine).
carpeta=$(dirname "$ajuste")
mkdir -p "$tmp/ajuste"
encima=(--dev-bind / /)
if [ -d "$carpeta" ]; then
  encima+=(--bind "$tmp/ajuste" "$carpeta")
else
  padre=$(dirname "$carpeta")
  [ -d "$padre" ] || { echo "skipped: $padre is not a folder"; exit 77; }
  encima+=(--tmpfs "$padre")
  for e in "$padre"/* "$padre"/.[!.]*; do
    [ -e "$e" ] || [ -L "$e" ] || continue
    [ -e "$e" ] && encima+=(--ro-bind "$e" "$e")
  done
  encima+=(--bind "$tmp/ajuste" "$carpeta")
fi
aislado() { bwrap "${encima[@]}" "$@"; }
aislado true 2>"$tmp/bwrap" || { echo "skipped: bwrap cannot run here: $(cat "$tmp/bwrap")"; exit 77; }

# Runs `tablero board` and one comprobar_placa read with the setting $1 (absent: none);
# the board tool's standard output in $tmp/salida, its status in $codigo, the library's
# standard error in $tmp/io.
con() {
  rm -rf "$tmp/ajuste/$(basename "$ajuste")"
  case "$1" in
    -) ;;
    carpeta) mkdir "$tmp/ajuste/$(basename "$ajuste")" ;;
    *) printf '%b' "$1" >"$tmp/ajuste/$(basename "$ajuste")"; chmod 644 "$tmp/ajuste/$(basename "$ajuste")" ;;
  esac
  shift
  aislado env "$@" "$tablero" board >"$tmp/salida" 2>"$tmp/error"
  codigo=$?
  aislado env "$@" "$comprobar" inputs >/dev/null 2>"$tmp/io"
}
salida_es() { [ "$(cat "$tmp/salida")" = "$(printf '%b' "$1")" ] || { fallo "$2: tablero board said: $(cat "$tmp/salida")"; return 1; }; }
io_dice() { grep -qF -- "$1" "$tmp/io" || { fallo "$2: libio.so said: $(cat "$tmp/io")"; return 1; }; }

con -
salida_es "board: sim (the simulated board)\nfrom: the default (no IO_BOARD, and no usable setting in $ajuste)" "none" &&
  [ $codigo = 0 ] && io_dice "io: simulated board at $IO_SIM_FILE" "none" && bien "no setting: the simulated board"

con 'board = sim\n'
salida_es "board: sim (the simulated board)\nfrom: $ajuste (the machine's setting, for every user)" "sim" &&
  io_dice "io: simulated board at $IO_SIM_FILE, set in $ajuste" "sim" && bien "the machine's sim, said with its source"

# A port that is not there: named, opened and not found (never another port instead).
con '# the lab PC\nboard = /dev/ruzi-prueba-sin-puerto\n'
salida_es "board: /dev/ruzi-prueba-sin-puerto\nfrom: $ajuste (the machine's setting, for every user)" "port" &&
  io_dice "io: board: parallel port /dev/ruzi-prueba-sin-puerto (ppdev), set in $ajuste" "port" &&
  bien "the machine's port, for every program"

con 'board = /dev/ruzi-prueba-sin-puerto\n' IO_BOARD=sim
salida_es "board: sim (the simulated board)\nfrom: IO_BOARD (this environment; it goes before the machine's setting)" "IO_BOARD" &&
  io_dice "io: simulated board at $IO_SIM_FILE" "IO_BOARD" && ! grep -q "set in" "$tmp/io" &&
  bien "IO_BOARD goes before the machine's setting"

# Unusable settings: said (once by the library), the simulated board used, exit 1 from the tool.
while IFS='|' read -r contenido trozo; do
  con "$contenido"
  [ $codigo = 1 ] || fallo "'$contenido': tablero board ended $codigo"
  grep -qF "tablero: board: the setting $ajuste cannot be used: $trozo" "$tmp/error" ||
    fallo "'$contenido': tablero board said: $(cat "$tmp/error")"
  salida_es "board: sim (the simulated board)\nfrom: the default (no IO_BOARD, and no usable setting in $ajuste)" "$contenido"
  [ "$(grep -c "cannot be used" "$tmp/io")" = 1 ] && io_dice "io: the board setting $ajuste cannot be used: $trozo" "$contenido" &&
    io_dice "; the simulated board is used" "$contenido" &&
    io_dice "io: simulated board at $IO_SIM_FILE" "$contenido" && bien "unusable ($trozo): said once, the simulated board"
done <<'CASOS'
board = /dev/parport0\nbord = /dev/parport1\n|line 2: 'bord' is not a setting
/dev/parport0\n|line 1: not a setting
carpeta|it is not a regular file
CASOS

[ $fallos -eq 0 ]
