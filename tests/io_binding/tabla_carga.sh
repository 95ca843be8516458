#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where the io library comes from, as a user meets it: a C client (or, with --python, a
# ctypes client) loading primitivas_talda by an absolute path, a relative one, through a
# symlink, before a chdir, by bare name on a relative or an absolute LD_LIBRARY_PATH that
# reaches the working directory; comprobar_placa started the same ways; each in the build
# tree and in an install into a fresh prefix, with a planted libio.so in the working
# directory or without one. The genuine io is the one used (the simulated board's output
# byte becomes 90) and the planted one never runs a line (its constructor leaves a mark).
# Then the refusals: each named on standard error with its reason, none of them hangs.
#   tabla_carga.sh BUILD_DIR CLIENT PLANTED_LIBIO CMAKE [--python PYTHON]
set -uo pipefail
build=$(cd "$1" && pwd) cliente=$2 plantada=$3 cmake=$4
python=
[ "${5:-}" = --python ] && python=$6
tablero=$build/bin/tablero
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fallos=0 casos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }

"$cmake" --install "$build" --prefix "$tmp/prefijo" >/dev/null || { echo "FALLO: install"; exit 1; }
inst_lib=$(dirname "$(find "$tmp/prefijo" -name libio.so | head -n1)")
inst_bin=$tmp/prefijo/bin
[ -f "$inst_lib/libio.so" ] && [ -x "$inst_bin/comprobar_placa" ] || { echo "FALLO: install lacks libio.so or comprobar_placa"; exit 1; }
# The TLS transport that libio.so loads from beside itself, where the build made one.
[ ! -e "$build/bin/libio_tls.so" ] || [ -f "$inst_lib/libio_tls.so" ] || { echo "FALLO: install lacks libio_tls.so beside libio.so"; exit 1; }

mkdir -p "$tmp/trabajo/x" "$tmp/limpio"
cp "$plantada" "$tmp/trabajo/libio.so"

# ejecutar NAME EXPECT CWD ENV... -- COMMAND...: EXPECT is 90 (the genuine io drove the
# board) or "sin" (no io bound: the board stays at 0). Sets $err to standard error.
err=
ejecutar() {
  local nombre=$1 espera=$2 cwd=$3
  shift 3
  local entorno=()
  while [ "$1" != -- ]; do entorno+=("$1"); shift; done
  shift
  casos=$((casos + 1))
  local n=$casos
  local marca=$tmp/marca.$n board=$tmp/tablero.$n
  (cd "$cwd" && env IO_SIM_FILE="$board" IO_MARCA="$marca" "${entorno[@]}" timeout 30 "$@") \
    >"$tmp/salida.$n" 2>"$tmp/error.$n"
  local rc=$?
  err=$(cat "$tmp/error.$n")
  local salidas
  salidas=$("$tablero" --file "$board" get outputs 2>/dev/null)
  [ -e "$marca" ] && falla "$nombre: the planted libio.so ran ($(tr '\n' ' ' <"$marca"))"
  [ $rc = 124 ] && falla "$nombre: hung"
  if [ "$espera" = 90 ]; then
    [ "$salidas" = 90 ] || falla "$nombre: the board shows '${salidas}', not 90 (rc $rc): $err"
  else
    [ "$salidas" = 90 ] && falla "$nombre: some io drove the board"
  fi
  return 0
}

if [ -n "$python" ]; then
  programa=("$python" -c 'import ctypes, os, sys
t = ctypes.CDLL(sys.argv[1])
if len(sys.argv) > 2: os.chdir(sys.argv[2])
t.SALIDA.argtypes = [ctypes.c_int32]
t.SALIDA(90)')
else
  programa=("$cliente")
fi

for arbol in construido instalado; do
  if [ $arbol = construido ]; then lib=$build/bin; bin=$build/bin; else lib=$inst_lib; bin=$inst_bin; fi
  so=$lib/libprimitivas_talda.so.1
  ln -sfn "$lib" "$tmp/carpeta_$arbol"                # a symlink to the folder
  mkdir -p "$tmp/archivo_$arbol"                      # a folder with a symlink to the file only
  ln -sf "$so" "$tmp/archivo_$arbol/libprimitivas_talda.so.1"
  for cwd in trabajo limpio; do
    rel=$(realpath --relative-to="$tmp/$cwd" "$lib")
    c="$arbol/$cwd"
    ejecutar "$c: absolute path" 90 "$tmp/$cwd" -- "${programa[@]}" "$so"
    ejecutar "$c: relative path" 90 "$tmp/$cwd" -- "${programa[@]}" "$rel/libprimitivas_talda.so.1"
    ejecutar "$c: symlinked folder" 90 "$tmp/$cwd" -- "${programa[@]}" "$tmp/carpeta_$arbol/libprimitivas_talda.so.1"
    ejecutar "$c: symlinked file" 90 "$tmp/$cwd" -- "${programa[@]}" "$tmp/archivo_$arbol/libprimitivas_talda.so.1"
    ejecutar "$c: relative path, then chdir" 90 "$tmp/$cwd" -- "${programa[@]}" "$rel/libprimitivas_talda.so.1" /
    ejecutar "$c: relative LD_LIBRARY_PATH" 90 "$tmp/$cwd" LD_LIBRARY_PATH="$rel" -- "${programa[@]}" libprimitivas_talda.so.1
    ejecutar "$c: LD_LIBRARY_PATH=.:lib" 90 "$tmp/$cwd" LD_LIBRARY_PATH=".:$lib" -- "${programa[@]}" libprimitivas_talda.so.1
    ejecutar "$c: LD_LIBRARY_PATH=\$PWD:lib" 90 "$tmp/$cwd" LD_LIBRARY_PATH="$tmp/$cwd:$lib" -- "${programa[@]}" libprimitivas_talda.so.1
    ejecutar "$c: LD_LIBRARY_PATH=/proc/self/cwd:lib" 90 "$tmp/$cwd" LD_LIBRARY_PATH="/proc/self/cwd:$lib" -- "${programa[@]}" libprimitivas_talda.so.1
    if [ -z "$python" ]; then
      relbin=$(realpath --relative-to="$tmp/$cwd" "$bin")
      ln -sf "$bin/comprobar_placa" "$tmp/comprobar_$arbol"
      for ld in "" . "$tmp/$cwd" /proc/self/cwd; do
        ejecutar "$c: comprobar_placa, LD_LIBRARY_PATH='$ld'" 90 "$tmp/$cwd" LD_LIBRARY_PATH="$ld" -- "$bin/comprobar_placa" outputs 90
      done
      ejecutar "$c: comprobar_placa by a relative path" 90 "$tmp/$cwd" -- "$relbin/comprobar_placa" outputs 90
      ejecutar "$c: comprobar_placa through a symlink" 90 "$tmp/$cwd" -- "$tmp/comprobar_$arbol" outputs 90
    fi
  done
done
# The installed comprobar_placa run from its own lib folder finds the libio.so there.
if [ -z "$python" ]; then
  ejecutar "installed comprobar_placa in its lib folder" 90 "$inst_lib" -- "$inst_bin/comprobar_placa" outputs 90
  ejecutar "installed comprobar_placa in its lib folder, LD_LIBRARY_PATH=." 90 "$inst_lib" LD_LIBRARY_PATH=. -- "$inst_bin/comprobar_placa" outputs 90
  [ -z "$err" ] || [[ $err != *"not loaded"* ]] || falla "the genuine libio.so in the lib folder was refused: $err"
fi

# A library with no libio.so beside it: only the loader's path can offer one.
mkdir -p "$tmp/solo"
cp "$build/bin/libprimitivas_talda.so.1" "$tmp/solo/"
sola=$tmp/solo/libprimitivas_talda.so.1
for ld in . "$tmp/trabajo" /proc/self/cwd "x/.."; do
  ejecutar "alone, LD_LIBRARY_PATH=$ld, planted in the working directory" sin "$tmp/trabajo" LD_LIBRARY_PATH="$ld" -- "${programa[@]}" "$sola"
  [[ $err == *"$ld/libio.so not loaded: found in the working directory"* ]] ||
    falla "alone, LD_LIBRARY_PATH=$ld: the refusal is not named: '$err'"
done
ejecutar "alone, planted refused, the genuine one further on" 90 "$tmp/trabajo" LD_LIBRARY_PATH="$tmp/trabajo:$build/bin" -- "${programa[@]}" "$sola"
[[ $err == *"found in the working directory"* ]] || falla "the planted one passed over in silence: '$err'"

# No libio.so anywhere: one line that says so, naming the library's folder, not a
# "not loaded" about a file that is not there; and nothing found is not a refusal either.
ejecutar "alone, no libio.so anywhere" sin "$tmp/limpio" -- "${programa[@]}" "$sola"
[ "$err" = "io: libio.so not found in $tmp/solo nor in the loader's folders: no board" ] ||
  falla "no libio.so anywhere: expected one 'not found' line, got '$err'"

# Files that are not ours or not a library, on the loader's path (not the working
# directory): each refused before loading, with its reason, and nothing hangs.
malas() { mkdir -p "$tmp/mala_$1"; echo "$tmp/mala_$1"; }
d=$(malas arquitectura); cp "$build/bin/libio.so" "$d/libio.so"
printf '\001' | dd of="$d/libio.so" bs=1 seek=4 conv=notrunc status=none   # ELF class 32
printf '\003\000' | dd of="$d/libio.so" bs=1 seek=18 conv=notrunc status=none  # EM_386
d=$(malas maquina); cp "$build/bin/libio.so" "$d/libio.so"
printf '\267\000' | dd of="$d/libio.so" bs=1 seek=18 conv=notrunc status=none  # EM_AARCH64, same class
d=$(malas texto); echo "not a library" >"$d/libio.so"
d=$(malas fifo); mkfifo "$d/libio.so"
d=$(malas carpeta); mkdir "$d/libio.so"
d=$(malas escribible); cp "$plantada" "$d/libio.so"; chmod 0666 "$d/libio.so"
for caso in "arquitectura;wrong architecture (32-bit i386; this program is 64-bit x86-64)" \
            "maquina;wrong architecture (64-bit AArch64; this program is 64-bit x86-64)" \
            "texto;not a shared library (no ELF header)" \
            "fifo;not a regular file" \
            "carpeta;not a regular file" \
            "escribible;not ours (anyone may change it)"; do
  nombre=${caso%%;*} motivo=${caso#*;}
  [ "$(uname -m)" = x86_64 ] || [[ $motivo != *x86-64* ]] || continue
  ejecutar "refused: $nombre" sin "$tmp/limpio" LD_LIBRARY_PATH="$tmp/mala_$nombre" -- "${programa[@]}" "$sola"
  [[ $err == *"$tmp/mala_$nombre/libio.so not loaded: $motivo"* ]] || falla "refused $nombre: expected '$motivo', got '$err'"
  [ "$(grep -c 'not loaded' "$tmp/error.$casos")" = 1 ] || falla "refused $nombre: said other than once: '$err'"
done

exit $((fallos > 0))
