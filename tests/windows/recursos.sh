#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every shipped Windows file says what it is: the version resource of each exe and DLL of
# the zip, of the installer and of the installer's own programs, read back with wrestool
# (icoutils): product "Ruzi", the project's version, a description, the file's own name,
# the copyright of LICENSE and its licence;
# and Ruzi.exe, panel_tablero.exe, tablero.exe, Desinstalar.exe and the installer carry an
# icon with the 16, 32, 48 and 256 pixel pictures.
#   recursos.sh VERSION Ruzi-...-windows.zip Ruzi-...-setup.exe INSTALLER_PROGRAMS_DIR WORKDIR
set -uo pipefail
version=$1 zip=$2 setup=$3 ayudantes=$4 obra=$5
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
command -v wrestool >/dev/null || { echo "FALLO: no wrestool (icoutils: scripts/preparar.sh windows)"; exit 1; }
rm -rf "$obra"
mkdir -p "$obra"
unzip -q "$zip" -d "$obra/zip" || { echo "FALLO: cannot unzip $zip"; exit 1; }
carpeta=$(find "$obra/zip" -mindepth 1 -maxdepth 1 -type d)
legal="Copyright (c) $(sed -n 's/^Copyright (c) //p' "$(dirname "$0")/../../LICENSE"). MIT licence"

# The value of KEY in the file's version strings (its UTF-16 keys and values, in order).
cadena() { wrestool -x --raw -t16 "$1" 2>/dev/null | strings -el | awk -v k="$2" 'p {print; exit} $0 == k {p = 1}'; }

# caso FILE NAME DESCRIPTION-PART ICON(si|no)
caso() {
  local f=$1 nombre=$2 parte=$3 icono=$4
  [ -f "$f" ] || { falla "no $nombre"; return; }
  local producto ver desc original derechos
  producto=$(cadena "$f" ProductName) ver=$(cadena "$f" FileVersion)
  desc=$(cadena "$f" FileDescription) original=$(cadena "$f" OriginalFilename)
  derechos=$(cadena "$f" LegalCopyright)
  [ "$derechos" = "$legal" ] || falla "$nombre: LegalCopyright '$derechos', expected '$legal'"
  echo "$nombre: $producto $ver, \"$desc\", $original"
  [ "$producto" = Ruzi ] || falla "$nombre: ProductName '$producto', expected Ruzi"
  [ "$ver" = "$version" ] || falla "$nombre: FileVersion '$ver', expected $version"
  [[ $desc == *"$parte"* ]] || falla "$nombre: FileDescription '$desc' does not say '$parte'"
  [ -z "$original" ] || [ "$original" = "$nombre" ] || falla "$nombre: OriginalFilename '$original'"
  if [ "$icono" = si ]; then
    wrestool -x -t14 "$f" >"$obra/$nombre.ico" 2>/dev/null
    local tam
    tam=$(icotool -l "$obra/$nombre.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
    [ "$tam" = "16 32 48 256 " ] || falla "$nombre: icon pictures '$tam', expected 16 32 48 256"
  fi
}
caso "$carpeta/Ruzi.exe" Ruzi.exe "crane program" si
caso "$carpeta/panel_tablero.exe" panel_tablero.exe "Board panel" si
caso "$carpeta/tablero.exe" tablero.exe "board tool" si
caso "$carpeta/io.dll" io.dll "board library" no
caso "$carpeta/primitivas_talda.dll" primitivas_talda.dll "board primitives" no
caso "$ayudantes/Desinstalar.exe" Desinstalar.exe "uninstaller" si
caso "$ayudantes/en_uso.exe" en_uso.exe "installer" no
caso "$setup" "" "installer" si
# The icon is the drawn one, not a stock picture: Ruzi's and the panel's differ.
cmp -s "$obra/Ruzi.exe.ico" "$obra/panel_tablero.exe.ico" && falla "Ruzi.exe and panel_tablero.exe carry the same icon"
[ $fallos = 0 ] && echo "version resources and icons: every exe and DLL, the installer"
exit $((fallos > 0))
