#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installer, headless, in a Wine prefix of its own, case after case on one machine;
# after each: the exit code, the files of the folder, the Start-menu entries, the registry.
#  0. the zip holds every shipped file, the licence and the notices among them;
#  0b. values it cannot use as given (a quoted /D=, a relative one, a file, a drive that is
#     not there, /TABLERO= for one user): refused (exit 5), nothing made, the reason in
#     %TEMP%\Ruzi-rechazo.txt (as for exits 3 and 4 below);
#  1. silent install into a folder with spaces, /TABLERO=COM3 (the machine's board setting):
#     exactly the shipped files (the same bytes
#     as the zip) plus Desinstalar.exe and desinstalador.exe; the entries start their
#     program in that folder; a complete uninstall entry (publisher, icon, size, readme,
#     version); the installed board tool answers;
#  2. over a client that holds the installed primitivas_talda.dll: the install and the
#     uninstall are refused (exit 3), naming it (%TEMP%\Ruzi-en-uso.txt), and change nothing;
#  3. into a second folder while the first is installed: refused (exit 4), nothing made;
#  4. again into the same folder: done (exit 0);
#  5. the silent uninstall (Desinstalar.exe /S) returns when it is done, exit 0, and
#     leaves no file, folder, entry or key (nor the board setting); a file of the user's keeps itself and the folder
#     (that time with a "_?=" of the caller's);
#  6. per user (/CurrentUser, no /D=): into the user's programs folder, entries and key
#     under the user's; uninstalled the same way.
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
# Every process of the prefix has ended.
esperar_wine() { timeout 60 wineserver -w || falla "Wine processes still running after 60 s"; }

unzip -q "$zip" -d "$obra/zip" || { echo "FALLO: cannot unzip $zip"; exit 1; }
carpeta_zip=$(find "$obra/zip" -mindepth 1 -maxdepth 1 -type d)
[ "$(echo "$carpeta_zip" | wc -l)" = 1 ] || falla "the zip holds not one folder: $carpeta_zip"
esperados=$(cd "$carpeta_zip" && find . -type f | sed 's|^\./||' | sort)
for f in Ruzi.exe ruzi.bmp gruagiro1.bmp gruagiro2.bmp gruacuerdaabajo.bmp gruacuerdaarriba.bmp \
         gruabarradentro.bmp gruabarrafuera.bmp io.dll panel_tablero.exe tablero.exe \
         primitivas_talda.dll primitivas_talda.h libprimitivas_talda.dll.a LEEME.txt \
         LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  grep -qx "$f" <<<"$esperados" || falla "the zip lacks $f"
done
# Our licence word for word, and the notice of each library linked into the kit's files
# (CLI11 in the tools, FLTK in the panel, SDL in Ruzi.exe with the LGPL's text, the MinGW
# runtime in all).
# Read back without the CRs and the BOM added for Notepad, below.
sed -e '1s/^\xef\xbb\xbf//' -e 's/\r$//' "$carpeta_zip/LICENSE.txt" | cmp -s "$aqui/../../LICENSE" - ||
  falla "the zip's LICENSE.txt is not LICENSE"
# The text files as Notepad reads them on any Windows: every line ended by CRLF, and a BOM
# exactly where a file is not plain ASCII; the same text as the source (the readme's).
for f in LEEME.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  texto="$carpeta_zip/$f"
  sueltos=$(LC_ALL=C grep -c $'[^\r]$\|^$' "$texto")
  [ "$sueltos" = 0 ] || falla "$f: $sueltos lines end in a bare LF"
  [ "$(tail -c 2 "$texto" | xxd -p)" = 0d0a ] || falla "$f does not end in CRLF"
  bom=no
  [ "$(head -c 3 "$texto" | xxd -p)" = efbbbf ] && bom=si
  ascii=si
  LC_ALL=C sed '1s/^\xef\xbb\xbf//' "$texto" | LC_ALL=C grep -qP '[^\x00-\x7F]' && ascii=no
  [ "$bom $ascii" = "si no" ] || [ "$bom $ascii" = "no si" ] || falla "$f: BOM $bom with plain ASCII $ascii"
done
sed -e '1s/^\xef\xbb\xbf//' -e 's/\r$//' "$carpeta_zip/LEEME.txt" | cmp -s "$aqui/../../installer/LEEME.txt" - ||
  falla "the zip's LEEME.txt is not installer/LEEME.txt"
[ "$(head -c 3 "$carpeta_zip/LEEME.txt" | xxd -p)" = efbbbf ] || falla "LEEME.txt (Spanish) has no BOM"
for parte in "University of Cincinnati" "BSD-3-clause" "based in part on the work of the FLTK project" \
    "Sam Lantinga" "GNU LESSER GENERAL PUBLIC LICENSE" "mingw-w64 project" "Lockless Inc."; do
  grep -qF "$parte" "$carpeta_zip/THIRD-PARTY-NOTICES.txt" 2>/dev/null ||
    falla "THIRD-PARTY-NOTICES.txt lacks '$parte'"
done

menu_todos="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ruzi"
clave_todos='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruzi'
clave_usuario='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruzi'

# The value NAME of registry key KEY, "" when there is none.
valor() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v n="$2" '$1 == n { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]*/, ""); print }'
}
# The folder's files with their sums, to tell that nothing changed.
huella() { (cd "$1" 2>/dev/null && find . -type f -exec md5sum {} + | sort); }
instalador() { # arguments...: runs the installer, its exit code in $rc
  ayuda ejecutar 120 "$(winepath -w "$setup")" "$@"
  rc=$?
  esperar_wine
}

# Checks an installation: folder (windows, unix), Start-menu folder (unix, windows), key.
comprobar() {
  local win=$1 unix=$2 menu=$3 menu_win=$4 clave=$5
  [ -d "$unix" ] || { falla "no folder $unix after the install"; return 1; }
  local hay
  hay=$(cd "$unix" && find . -type f | sed 's|^\./||' | sort)
  [ "$hay" = "$(printf '%s\nDesinstalar.exe\ndesinstalador.exe\n' "$esperados" | sort)" ] ||
    falla "installed files differ from the zip's and the two uninstaller files: $(echo $hay)"
  local f
  while read -r f; do
    cmp -s "$carpeta_zip/$f" "$unix/$f" || falla "installed $f is not the zip's"
  done <<<"$esperados"
  local lnk programa carpeta salida
  for lnk in "Ruzi.lnk:Ruzi.exe" "Panel del tablero.lnk:panel_tablero.exe" "Léame.lnk:LEEME.txt" \
             "Consola de Ruzi.lnk:" "Desinstalar Ruzi.lnk:Desinstalar.exe"; do
    salida=$(ayuda acceso "$menu_win\\${lnk%%:*}") || { falla "no Start-menu entry ${lnk%%:*}"; continue; }
    programa=$(sed -n 1p <<<"$salida") carpeta=$(sed -n 2p <<<"$salida")
    echo "${lnk%%:*}: $programa, started in $carpeta"
    if [ -n "${lnk#*:}" ]; then
      [ "${programa,,}" = "${win,,}\\${lnk#*:}" ] || [ "${programa,,}" = "${win,,}\\${lnk#*:}" ] ||
        [ "${programa,,}" = "$(tr '[:upper:]' '[:lower:]' <<<"$win\\${lnk#*:}")" ] ||
        falla "${lnk%%:*} starts $programa, expected $win\\${lnk#*:}"
    else
      [[ ${programa,,} == *cmd.exe ]] || falla "${lnk%%:*} starts $programa, expected the console"
    fi
    [ "${carpeta,,}" = "${win,,}" ] || falla "${lnk%%:*} starts in $carpeta, expected $win"
  done
  local nombre esperado
  for par in "DisplayName=Ruzi 1.0.0" "DisplayVersion=1.0.0" "Publisher=Ruzi" "InstallLocation=$win" \
             "DisplayIcon=$win\\Ruzi.exe,0" "Readme=$win\\LEEME.txt" "HelpLink=$win\\LEEME.txt" \
             "UninstallString=\"$win\\Desinstalar.exe\"" "QuietUninstallString=\"$win\\Desinstalar.exe\" /S"; do
    nombre=${par%%=*} esperado=${par#*=}
    [ "$(valor "$clave" "$nombre")" = "$esperado" ] ||
      falla "$clave $nombre is '$(valor "$clave" "$nombre")', expected '$esperado'"
  done
  local tam
  tam=$(valor "$clave" EstimatedSize)
  [ -n "$tam" ] && [ $((tam)) -gt 1000 ] || falla "$clave EstimatedSize is '$tam', expected the size in KB"
}

desinstalar() { # windows folder, unix folder, Start-menu folder, key, more arguments...
  ayuda ejecutar 120 "$1\\Desinstalar.exe" /S "${@:5}"
  local rc=$?
  # Desinstalar.exe returns when the work is done: no waiting for Wine first.
  [ $rc = 0 ] || falla "silent uninstall of $1: exit code $rc"
  [ -e "$2/Ruzi.exe" ] && falla "Desinstalar.exe returned before Ruzi.exe was gone"
  esperar_wine
  [ -e "$3" ] && falla "the Start-menu folder is still there: $(ls "$3" | tr '\n' ' ')"
  wine reg query "$4" >/dev/null 2>&1 && falla "the uninstall entry $4 is still there"
}

temporal=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)
# The reason a refusal left: "CODE reason" in %TEMP%\Ruzi-rechazo.txt.
motivo() { tr -d '\r' <"$temporal/Ruzi-rechazo.txt" 2>/dev/null; }
tablero_maquina() { valor 'HKLM\Software\Ruzi' Tablero; }

# 0. Values the installer cannot use as given: refused (exit 5), nothing made, the reason
#    left in %TEMP%; never an install elsewhere.
for caso in '"/D=C:\Aula 3\Ruzi"|is quoted' '/D=Aula|not a full path' '/D=C:\windows\win.ini|is a file' \
            '/D=Q:\Ruzi|drive of Q:\Ruzi is not there' '/CurrentUser /TABLERO=COM3|only in an install for all users'; do
  rm -f "$temporal/Ruzi-rechazo.txt"
  # shellcheck disable=SC2086
  instalador /S ${caso%%|*}
  [ $rc = 5 ] || falla "setup /S ${caso%%|*}: exit code $rc, expected 5"
  dicho=$(motivo)
  echo "setup /S ${caso%%|*}: $rc, $dicho"
  [[ $dicho == "5 "*"${caso#*|}"* ]] || falla "setup /S ${caso%%|*}: %TEMP%\Ruzi-rechazo.txt says '$dicho'"
  for hecho in "$WINEPREFIX/drive_c/Program Files/Ruzi" "$WINEPREFIX/drive_c/Aula 3" "$WINEPREFIX/drive_c/users/"*/AppData/Local/Programs/Ruzi; do
    [ -e "$hecho" ] && falla "the refused setup /S ${caso%%|*} made $hecho"
  done
  wine reg query "$clave_todos" >/dev/null 2>&1 && falla "the refused setup /S ${caso%%|*} made $clave_todos"
  wine reg query "$clave_usuario" >/dev/null 2>&1 && falla "the refused setup /S ${caso%%|*} made $clave_usuario"
  [ -z "$(tablero_maquina)" ] || falla "the refused setup /S ${caso%%|*} set the board"
done

# 1. A classroom folder with spaces in its name (and a trailing backslash), the board set
#    for the machine.
win='C:\Aula 3\Ruzi'
unix="$WINEPREFIX/drive_c/Aula 3/Ruzi"
menu_win='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Ruzi'
instalador /S /TABLERO=COM3 "/D=$win\\"
[ $rc = 0 ] || falla "silent install into $win: exit code $rc"
comprobar "$win" "$unix" "$menu_todos" "$menu_win" "$clave_todos"
[ "$(tablero_maquina)" = COM3 ] || falla "/TABLERO=COM3 set the machine's board to '$(tablero_maquina)'"
salida=$("$aqui/wine_ejecutar.sh" "$unix/tablero.exe" get outputs 2>&1)
[ "$salida" = 0 ] || falla "installed tablero.exe get outputs: '$salida', expected 0"
"$aqui/wine_ejecutar.sh" "$unix/tablero.exe" --file 'Local\prueba' set input 9 1 >/dev/null 2>&1
[ $? = 2 ] || falla "installed tablero.exe: input 9 is not a usage error"

# 2. A student's program holds the installed primitivas_talda.dll.
antes=$(huella "$unix")
ayuda cargar "$win\\primitivas_talda.dll" 'C:\suelta' >"$obra/cliente.txt" 2>&1 &
cliente=$!
for _ in $(seq 100); do grep -q cargada "$obra/cliente.txt" && break; sleep 0.2; done
grep -q cargada "$obra/cliente.txt" || falla "the client did not load primitivas_talda.dll: $(cat "$obra/cliente.txt")"
ayuda ejecutar 120 "$(winepath -w "$setup")" /S "/D=$win"
rc=$?
[ $rc = 3 ] || falla "install over a client holding primitivas_talda.dll: exit code $rc, expected 3"
[ "$(huella "$unix")" = "$antes" ] || falla "the refused install changed the folder"
nombrados=$(tr -d '\r' <"$temporal/Ruzi-en-uso.txt" 2>/dev/null)
echo "named: $(tr '\n' ' ' <<<"$nombrados")"
grep -q '^ayudante_kit.exe (pid [0-9]*)$' <<<"$nombrados" ||
  falla "the refused install did not name the client in %TEMP%\\Ruzi-en-uso.txt: '$nombrados'"
[[ $(motivo) == "3 "* ]] || falla "the refused install left '$(motivo)' in %TEMP%\\Ruzi-rechazo.txt"
rm -f "$temporal/Ruzi-en-uso.txt"
ayuda ejecutar 120 "$win\\Desinstalar.exe" /S
rc=$?
[ $rc = 3 ] || falla "uninstall while a client holds primitivas_talda.dll: exit code $rc, expected 3"
[ "$(huella "$unix")" = "$antes" ] || falla "the refused uninstall changed the folder"
[ "$(valor "$clave_todos" InstallLocation)" = "$win" ] || falla "the refused uninstall removed the entry"
[ -e "$menu_todos/Ruzi.lnk" ] || falla "the refused uninstall removed the Start-menu entry"
echo "over a client holding the DLL: install and uninstall refused (exit 3)"
touch "$WINEPREFIX/drive_c/suelta"
wait "$cliente"
rm -f "$WINEPREFIX/drive_c/suelta"
esperar_wine

# 3. A second folder while the first is installed.
rm -f "$temporal/Ruzi-rechazo.txt"
instalador /S '/D=C:\Otra\Ruzi'
[ $rc = 4 ] || falla "install into a second folder: exit code $rc, expected 4"
[[ $(motivo) == "4 "*"$win"* ]] || falla "the refused second folder left '$(motivo)' in %TEMP%\\Ruzi-rechazo.txt"
[ -e "$WINEPREFIX/drive_c/Otra" ] && falla "the refused second install made $(find "$WINEPREFIX/drive_c/Otra" | head -3)"
[ "$(huella "$unix")" = "$antes" ] || falla "the refused second install changed the first folder"
[ "$(valor "$clave_todos" InstallLocation)" = "$win" ] || falla "the refused second install changed the entry"
instalador /S /CurrentUser
[ $rc = 4 ] || falla "install for one user while installed for all: exit code $rc, expected 4"
wine reg query "$clave_usuario" >/dev/null 2>&1 && falla "the refused per-user install made $clave_usuario"

# 4. Again into the same folder.
instalador /S "/D=$win"
[ $rc = 0 ] || falla "install again into $win: exit code $rc"
comprobar "$win" "$unix" "$menu_todos" "$menu_win" "$clave_todos"

# 5. Uninstalled (the machine's board setting with it); again with a file of the user's in
#    the folder.
desinstalar "$win" "$unix" "$menu_todos" "$clave_todos"
[ -z "$(tablero_maquina)" ] || falla "the uninstall left the machine's board setting '$(tablero_maquina)'"
[ -e "$unix" ] && falla "the folder is still there after the uninstall: $(ls -A "$unix" | tr '\n' ' ')"
instalador /S "/D=$win"
[ $rc = 0 ] || falla "install after the uninstall: exit code $rc"
echo "notas de la clase" >"$unix/notas.txt"
# With a "_?=" of the caller's, as an earlier version's uninstaller was run.
desinstalar "$win" "$unix" "$menu_todos" "$clave_todos" "_?=$win"
[ -f "$unix/notas.txt" ] || falla "the uninstall removed the user's notas.txt"
resto=$(cd "$unix" 2>/dev/null && ls -A | tr '\n' ' ')
[ "$resto" = "notas.txt " ] || falla "after the uninstall the folder holds '$resto', expected only notas.txt"

# 6. For one user, into the default folder.
instalador /S /CurrentUser
[ $rc = 0 ] || falla "per-user install: exit code $rc"
appdata=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
win_u="$appdata\\Programs\\Ruzi"
unix_u=$(winepath -u "$win_u" 2>/dev/null)
roaming=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
menu_u_win="$roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Ruzi"
menu_u=$(winepath -u "$menu_u_win" 2>/dev/null)
echo "per-user folder: $win_u"
comprobar "$win_u" "$unix_u" "$menu_u" "$menu_u_win" "$clave_usuario"
wine reg query "$clave_todos" >/dev/null 2>&1 && falla "the per-user install wrote $clave_todos"
[ -e "$menu_todos" ] && falla "the per-user install made entries for all users"
desinstalar "$win_u" "$unix_u" "$menu_u" "$clave_usuario"
[ -e "$unix_u" ] && falla "the per-user folder is still there after the uninstall"

[ $fallos = 0 ] && echo "installer: install, refused over a client and into a second folder, again, uninstall, per user"
exit $((fallos > 0))
