#!/usr/bin/env bash
# The installer, headless, in a Wine prefix of its own: a silent install into a folder with
# spaces puts exactly the shipped files there (the same bytes as the zip), the Start-menu
# entries for Ruzi and the panel start their program in that folder, the installed board
# tool answers; the silent uninstall then leaves no file, folder, entry or registry key. A
# file of the user's in the folder survives an uninstall, and so does the folder.
#   instalador.sh Ruzi-...-setup.exe Ruzi-...-windows.zip ayudante_kit.exe WORKDIR
set -uo pipefail
setup=$1 zip=$2 ayudante=$3 obra=$4
aqui=$(cd "$(dirname "$0")" && pwd)
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
for f in "$setup" "$zip"; do
  [ -f "$f" ] || { echo "FALLO: no $f (scripts/construir_windows.sh makes it)"; exit 1; }
done

rm -rf "$obra"
mkdir -p "$obra"
export WINEPREFIX=$obra/wine WINEARCH=win32 WINEDEBUG=-all
# No desktop entries in the user's home for the shortcuts the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY
cp "$ayudante" "$obra/ayudante_kit.exe"
ayuda() { "$aqui/wine_ejecutar.sh" "$obra/ayudante_kit.exe" "$@"; }
# Every process of the prefix, the uninstaller's copy in TEMP included, has ended.
esperar_wine() { timeout 60 wineserver -w || falla "Wine processes still running after 60 s"; }

unzip -q "$zip" -d "$obra/zip" || { echo "FALLO: cannot unzip $zip"; exit 1; }
carpeta_zip=$(find "$obra/zip" -mindepth 1 -maxdepth 1 -type d)
[ "$(echo "$carpeta_zip" | wc -l)" = 1 ] || falla "the zip holds not one folder: $carpeta_zip"
esperados=$(cd "$carpeta_zip" && find . -type f | sed 's|^\./||' | sort)
for f in Ruzi.exe ruzi.bmp gruagiro1.bmp gruagiro2.bmp gruacuerdaabajo.bmp gruacuerdaarriba.bmp \
         gruabarradentro.bmp gruabarrafuera.bmp io.dll panel_tablero.exe tablero.exe \
         primitivas_talda.dll primitivas_talda.h libprimitivas_talda.dll.a; do
  grep -qx "$f" <<<"$esperados" || falla "the zip lacks $f"
done

menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ruzi"
clave='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruzi'

instalar() { # windows folder, unix folder
  ayuda ejecutar 120 "$(winepath -w "$setup")" /S "/D=$1"
  local rc=$?
  esperar_wine
  [ $rc = 0 ] || falla "silent install into $1: exit code $rc"
  [ -d "$2" ] || { falla "no folder $2 after the install"; return 1; }
  local hay
  hay=$(cd "$2" && find . -type f | sed 's|^\./||' | sort)
  [ "$hay" = "$(printf '%s\nDesinstalar.exe\n' "$esperados" | sort)" ] ||
    falla "installed files differ from the zip's and Desinstalar.exe: $(echo $hay)"
  local f
  while read -r f; do
    cmp -s "$carpeta_zip/$f" "$2/$f" || falla "installed $f is not the zip's"
  done <<<"$esperados"
  local lnk programa carpeta salida nombre
  for lnk in "Ruzi.lnk:Ruzi.exe" "Panel del tablero.lnk:panel_tablero.exe"; do
    salida=$(ayuda acceso "$(winepath -w "$menu/${lnk%%:*}")") || { falla "no Start-menu entry ${lnk%%:*}"; continue; }
    programa=$(sed -n 1p <<<"$salida") carpeta=$(sed -n 2p <<<"$salida")
    echo "${lnk%%:*}: $programa, started in $carpeta"
    nombre=${lnk#*:}
    [ "${programa,,}" = "${1,,}\\${nombre,,}" ] || falla "${lnk%%:*} starts $programa, expected $1\\${lnk#*:}"
    [ "${carpeta,,}" = "${1,,}" ] || falla "${lnk%%:*} starts in $carpeta, expected $1"
  done
  wine reg query "$clave" /v UninstallString >/dev/null 2>&1 || falla "no uninstall entry $clave"
}

desinstalar() { # windows folder
  ayuda ejecutar 120 "$1\\Desinstalar.exe" /S
  local rc=$?
  esperar_wine
  [ $rc = 0 ] || falla "silent uninstall of $1: exit code $rc"
  [ -e "$menu" ] && falla "the Start-menu folder is still there: $(ls "$menu" | tr '\n' ' ')"
  wine reg query "$clave" >/dev/null 2>&1 && falla "the uninstall entry $clave is still there"
}

# A classroom folder with spaces in its name.
win='C:\Aula 3\Ruzi'
unix="$WINEPREFIX/drive_c/Aula 3/Ruzi"
instalar "$win" "$unix"
salida=$("$aqui/wine_ejecutar.sh" "$unix/tablero.exe" get outputs 2>&1)
[ "$salida" = 0 ] || falla "installed tablero.exe get outputs: '$salida', expected 0"
"$aqui/wine_ejecutar.sh" "$unix/tablero.exe" --file 'Local\prueba' set input 9 1 >/dev/null 2>&1
[ $? = 2 ] || falla "installed tablero.exe: input 9 is not a usage error"
desinstalar "$win"
[ -e "$unix" ] && falla "the folder is still there after the uninstall: $(ls -A "$unix" | tr '\n' ' ')"

# Again, with a file of the user's in the folder: only ours go.
instalar "$win" "$unix"
echo "notas de la clase" >"$unix/notas.txt"
desinstalar "$win"
[ -f "$unix/notas.txt" ] || falla "the uninstall removed the user's notas.txt"
resto=$(cd "$unix" 2>/dev/null && ls -A | tr '\n' ' ')
[ "$resto" = "notas.txt " ] || falla "after the uninstall the folder holds '$resto', expected only notas.txt"

[ $fallos = 0 ] && echo "installer: silent install, files, Start-menu entries, board tool, silent uninstall"
exit $((fallos > 0))
