#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where primitivas_talda.dll finds io.dll under Wine, the client program and the DLL in
# folders of their own: io.dll beside the program only, beside the DLL only, in both (the
# one beside the DLL wins), in neither; each with a planted io.dll in the working directory,
# and once with one in a folder on PATH. The genuine io.dll drives the board (the output
# byte becomes 90); the planted one never loads (its DllMain leaves a mark).
#   busqueda_io.sh cliente_carga_win.exe primitivas_talda.dll io.dll planted/io.dll WORKDIR
set -uo pipefail
cliente=$1 prim=$2 io=$3 plantado=$4 obra=$5
aqui=$(cd "$(dirname "$0")" && pwd)
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }

rm -rf "$obra"
mkdir -p "$obra"
n=0
# caso NAME IO_BESIDE_PROGRAM IO_BESIDE_DLL EXPECTED(programa|dll|ninguno) [PATH_FOLDER]
caso() {
  local nombre=$1 junto_prog=$2 junto_dll=$3 espera=$4 en_path=${5:-}
  n=$((n + 1))
  local d=$obra/$n
  mkdir -p "$d/programa" "$d/biblioteca" "$d/actual" "$d/en_path"
  cp "$cliente" "$d/programa/"
  cp "$prim" "$d/biblioteca/"
  [ "$junto_prog" = si ] && cp "$io" "$d/programa/"
  [ "$junto_dll" = si ] && cp "$io" "$d/biblioteca/"
  cp "$plantado" "$d/actual/io.dll"
  [ -n "$en_path" ] && cp "$plantado" "$d/en_path/io.dll"
  local dll_win
  dll_win=$(winepath -w "$d/biblioteca/$(basename "$prim")" 2>/dev/null)
  local salida
  salida=$(cd "$d/actual" && env IO_SIM_FILE="busqueda_$n" ${en_path:+WINEPATH="$(winepath -w "$d/en_path")"} \
    timeout 120 "$aqui/wine_ejecutar.sh" "$d/programa/$(basename "$cliente")" "$dll_win")
  local rc=$?
  echo "$nombre: $salida"
  [ $rc = 0 ] || falla "$nombre: client failed (rc $rc)"
  [ -e "$d/actual/plantado_cargado.txt" ] && falla "$nombre: the planted io.dll in the working directory was loaded"
  [ -e "$d/en_path/plantado_cargado.txt" ] && falla "$nombre: the io.dll on PATH was loaded"
  local io_visto
  io_visto=$(sed -n 's/^io.dll: //p' <<<"$salida")
  case $espera in
    programa) grep -qi 'programa\\io.dll$' <<<"$io_visto" || falla "$nombre: io.dll beside the program was not bound ($io_visto)" ;;
    dll) grep -qi 'biblioteca\\io.dll$' <<<"$io_visto" || falla "$nombre: io.dll beside the DLL was not bound ($io_visto)" ;;
    ninguno) [ "$io_visto" = "(not loaded)" ] || falla "$nombre: some io.dll was bound ($io_visto)" ;;
  esac
  if [ "$espera" = ninguno ]; then
    grep -qx 'outputs: 90' <<<"$salida" && falla "$nombre: the board shows 90 with no io.dll"
  else
    grep -qx 'outputs: 90' <<<"$salida" || falla "$nombre: the board does not show 90"
  fi
}

caso "beside the program only" si no programa
caso "beside the DLL only" no si dll
caso "beside both" si si dll
caso "in neither" no no ninguno
caso "in neither, one on PATH" no no ninguno si

# The planted DLL does leave its mark when loaded on purpose, so the checks above can fail.
d=$obra/marca
mkdir -p "$d"
cp "$plantado" "$d/io.dll"
cp "$cliente" "$d/"
(cd "$d" && "$aqui/wine_ejecutar.sh" "$d/$(basename "$cliente")" "$(winepath -w "$d/io.dll")" >/dev/null)
[ -e "$d/plantado_cargado.txt" ] || falla "the planted io.dll leaves no mark when loaded: the checks prove nothing"
exit $((fallos > 0))
