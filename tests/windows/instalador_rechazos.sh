#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The install mistakes an IT person can make, headless, in a Wine prefix of its own: none
# exits 0, each is refused with its own code and its reason in %TEMP%\Ruzi-rechazo.txt,
# and nothing is made, changed or deleted.
#  1. folders Windows cannot use as given (a device name, a name ending in a dot or a
#     space, a forbidden character, an empty /D=) and boards io.dll does not drive
#     (/TABLERO= quoted badly, too long, with a control character): exit 5;
#  2. /TABLERO= quoted whole or by its value is taken; /D=C:\x\..\Ruzi is C:\Ruzi, so
#     recorded, and the same folder as /D=C:\Ruzi afterwards;
#  3. a file held open by a program (not loaded): install and uninstall refused (exit 3);
#     so is an install over a folder where a file goes;
#  4. the uninstaller copied into another folder: refused (exit 6), that folder's files
#     of the same names kept;
#  5. an administrator's install over a per-user one: refused (exit 4), the per-user copy
#     updated with /CurrentUser;
#  6. the MSI over the NSIS install, and the NSIS installer over the MSI's: refused (1603,
#     exit 4); the MSI's uninstall while a file of it is held open: 1603; the MSI with a relative or device INSTALLDIR, or a board io.dll does not
#     drive: 1603, nothing installed.
#   instalador_rechazos.sh Ruzi-...-setup.exe Ruzi-....msi ayudante_kit.exe WORKDIR
set -uo pipefail
setup=$1 msi=$2 ayudante=$3 obra=$4
aqui=$(cd "$(dirname "$0")" && pwd)
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
for f in "$setup" "$msi"; do
  [ -f "$f" ] || { echo "FALLO: no $f (scripts/construir_windows.sh makes it)"; exit 1; }
done
rm -rf "$obra"
mkdir -p "$obra"
export WINEPREFIX=$obra/wine WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY IO_BOARD
trap 'touch "$WINEPREFIX/drive_c/suelta" 2>/dev/null; wineserver -k 2>/dev/null' EXIT
"$aqui/wine_ejecutar.sh" cmd /c exit 0 >/dev/null 2>&1  # makes the prefix
cp "$ayudante" "$obra/ayudante_kit.exe"
cp "$msi" "$obra/Ruzi.msi"
ayuda() { "$aqui/wine_ejecutar.sh" "$obra/ayudante_kit.exe" "$@"; }
esperar_wine() { timeout 60 wineserver -w || falla "Wine processes still running after 60 s"; }
c="$WINEPREFIX/drive_c"
clave_todos='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruzi'
clave_usuario='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruzi'
valor() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v n="$2" '$1 == n { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]*/, ""); print }'
}
huella() { (cd "$1" 2>/dev/null && find . -type f -exec md5sum {} + | sort); }
temporal=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)
motivo() { tr -d '\r' <"$temporal/Ruzi-rechazo.txt" 2>/dev/null; }
# ARGS (one string, as typed at a prompt): the installer's exit code in $rc.
instalador() {
  rm -f "$temporal/Ruzi-rechazo.txt"
  ayuda ejecutar 120 "$(winepath -w "$setup")" "$1"
  rc=$?
  esperar_wine
}
msiexec() { # LOG ARGS...: its exit code in $rc
  local log=$1
  shift
  rm -f "$temporal/Ruzi-rechazo.txt"
  (cd "$obra" && timeout 120 wine msiexec "$@" /qn /l*v "$(winepath -w "$obra/$log")" >/dev/null 2>&1)
  rc=$?
  esperar_wine
}
leer_log() { tr -d '\000\r' <"$obra/$1"; }
# 1603, of which a Linux process status keeps the low byte.
fallo_msi() { [ "$rc" = 1603 ] || [ "$rc" = $((1603 % 256)) ]; }
# Nothing of Ruzi anywhere: no folder (but those named), no entry, no board setting.
nada_hecho() { # WHAT
  local hecho
  for hecho in "$c/Program Files/Ruzi" "$c/Ruzi" "$c/x" "$c/users/"*/AppData/Local/Programs/Ruzi; do
    [ -e "$hecho" ] && falla "$1 made $hecho"
  done
  wine reg query "$clave_todos" >/dev/null 2>&1 && falla "$1 made $clave_todos"
  wine reg query "$clave_usuario" >/dev/null 2>&1 && falla "$1 made $clave_usuario"
  [ -z "$(valor 'HKLM\Software\Ruzi' Tablero)" ] || falla "$1 set the board"
}

# 1. Refused values: "ARGS#what the reason says".
largo=$(printf 'pipe:%0251d' 0)
tab=$'\t'
for caso in '/D=C:\Ruzi\con#names a device' '/D=C:\Ruzi\NUL#names a device' '/D=C:\aux\Ruzi#names a device' \
            '/D=C:\Ruzi\com1#names a device' '/D=C:\Ruzi\lpt1.txt#names a device' \
            '/D=C:\Ruzi.#ending in a dot or a space' '/D=C:\Ruzi \x#ending in a dot or a space' \
            '/D=C:\Ru|zi#forbids in names' '/D=C:\Ru*zi#forbids in names' '/D=#gives no folder' \
            '/D=Ruzi#not a full path' \
            '/TABLERO=LPT1 /D=C:\Ruzi#LPT1 is no board' '/TABLERO=0x378#is no board' \
            '/TABLERO=#is no board' '/TABLERO=COM3" /D=C:\Ruzi#is no board' \
            "\"/TABLERO=pipe:a${tab}b\"#is no board" "/TABLERO=$largo#is no board" \
            '/TABLERO=COM3,baud=12#is no board' '"/TABLERO=LPT1"#LPT1 is no board'; do
  instalador "/S ${caso%%#*}"
  dicho=$(motivo)
  echo "setup /S ${caso%%#*}: $rc, $dicho" | cut -c1-200
  [ $rc = 5 ] || falla "setup /S ${caso%%#*}: exit code $rc, expected 5"
  [[ $dicho == "5 "*"${caso#*#}"* ]] || falla "setup /S ${caso%%#*}: %TEMP%\\Ruzi-rechazo.txt says '$dicho'"
  nada_hecho "the refused setup /S ${caso%%#*}"
done

# 2. Quoted /TABLERO= taken; a folder with "..", made full before it is compared and kept.
for caso in '"/TABLERO=COM3"#COM3' '/TABLERO="pipe:Aula 3"#pipe:Aula 3' '"/TABLERO=COM4,baud=9600"#COM4,baud=9600'; do
  instalador "/S ${caso%%#*} /D=C:\\x\\..\\Ruzi"
  [ $rc = 0 ] || falla "setup /S ${caso%%#*} /D=C:\\x\\..\\Ruzi: exit code $rc ($(motivo))"
  tablero=$(valor 'HKLM\Software\Ruzi' Tablero)
  [ "$tablero" = "${caso#*#}" ] || falla "setup /S ${caso%%#*}: the machine's board is '$tablero', expected '${caso#*#}'"
  [ -f "$c/Ruzi/Ruzi.exe" ] || falla "/D=C:\\x\\..\\Ruzi did not install into C:\\Ruzi"
  [ -e "$c/x" ] && falla "/D=C:\\x\\..\\Ruzi made C:\\x"
  ubicacion=$(valor "$clave_todos" InstallLocation)
  [ "$ubicacion" = 'C:\Ruzi' ] || falla "/D=C:\\x\\..\\Ruzi recorded '$ubicacion', expected C:\\Ruzi"
done
# An earlier version recorded the folder as /D= gave it: the same folder still.
sin_completar() { wine reg add "$clave_todos" /v InstallLocation /d 'C:\x\..\Ruzi' /f >/dev/null 2>&1; }
sin_completar
for caso in '/D=C:\Ruzi' '/D=c:\RUZI\' '/D=C:\Otra\..\Ruzi'; do
  instalador "/S $caso"
  [ $rc = 0 ] || falla "setup /S $caso over C:\\Ruzi: exit code $rc, expected 0 ($(motivo))"
done
[ "$(valor "$clave_todos" InstallLocation)" = 'C:\Ruzi' ] || falla "the entry moved: $(valor "$clave_todos" InstallLocation)"
echo "quoted /TABLERO= taken, /D= with .. made full"

# 3. A program holds a file open (a viewer with LEEME.txt, a log open in an editor).
antes=$(huella "$c/Ruzi")
for archivo in LEEME.txt io.dll; do
  rm -f "$c/suelta"
  ayuda retener "C:\\Ruzi\\$archivo" 'C:\suelta' >"$obra/retener.txt" 2>&1 &
  retiene=$!
  for _ in $(seq 100); do grep -q abierto "$obra/retener.txt" && break; sleep 0.2; done
  grep -q abierto "$obra/retener.txt" || falla "the helper did not open $archivo: $(cat "$obra/retener.txt")"
  for orden in "setup:$(winepath -w "$setup") /S /D=C:\\Ruzi" 'uninstall:C:\Ruzi\Desinstalar.exe /S'; do
    rm -f "$temporal/Ruzi-rechazo.txt" "$temporal/Ruzi-en-uso.txt"
    # shellcheck disable=SC2086
    ayuda ejecutar 120 ${orden#*:}
    rc=$?
    [ $rc = 3 ] || falla "${orden%%:*} while $archivo is held open: exit code $rc, expected 3"
    [[ $(motivo) == "3 "*"$archivo"* ]] || falla "${orden%%:*} with $archivo open left '$(motivo)'"
    grep -qx "$archivo" <(tr -d '\r' <"$temporal/Ruzi-en-uso.txt" 2>/dev/null) ||
      falla "${orden%%:*} with $archivo open did not name it in %TEMP%\\Ruzi-en-uso.txt"
    [ "$(huella "$c/Ruzi")" = "$antes" ] || falla "the refused ${orden%%:*} changed the folder"
    [ "$(valor "$clave_todos" InstallLocation)" = 'C:\Ruzi' ] || falla "the refused ${orden%%:*} changed the entry"
  done
  touch "$c/suelta"
  wait "$retiene"
  esperar_wine
done
echo "a file held open: install and uninstall refused (exit 3)"
# A folder where a file of ours goes (the uninstaller's own among them): the copy would
# fail there, and an install that passed over it would mix two versions. (A read-only
# file cannot stand in: Wine run as root writes it.)
for archivo in LEEME.txt desinstalador.exe; do
  cp "$c/Ruzi/$archivo" "$obra/guardado"
  rm "$c/Ruzi/$archivo" && mkdir "$c/Ruzi/$archivo"
  ahora=$(huella "$c/Ruzi")
  instalador '/S /D=C:\Ruzi'
  [ $rc = 3 ] || falla "setup over a folder $archivo: exit code $rc, expected 3"
  [[ $(motivo) == "3 "*"$archivo"* ]] || falla "setup over a folder $archivo left '$(motivo)'"
  [ "$(huella "$c/Ruzi")" = "$ahora" ] || falla "the refused setup over a folder $archivo changed the folder"
  [ -d "$c/Ruzi/$archivo" ] || falla "the refused setup over a folder $archivo removed it"
  rmdir "$c/Ruzi/$archivo" && cp "$obra/guardado" "$c/Ruzi/$archivo"
done
[ "$(huella "$c/Ruzi")" = "$antes" ] || falla "C:\\Ruzi is not as installed after the folder cases"
echo "a folder where a file goes: refused (exit 3)"

# 4. The uninstaller's two files copied into another folder, beside files of the same
#    names that are not ours; also Desinstalar.exe alone, and the uninstaller run directly.
mkdir -p "$c/Otra"
cp "$c/Ruzi/Desinstalar.exe" "$c/Ruzi/desinstalador.exe" "$c/Otra/"
echo "otro programa" >"$c/Otra/Ruzi.exe"
echo "otras notas" >"$c/Otra/LEEME.txt"
mkdir -p "$c/Sola"
cp "$c/Ruzi/Desinstalar.exe" "$c/Sola/"
echo "otro" >"$c/Sola/io.dll"
otra=$(huella "$c/Otra") sola=$(huella "$c/Sola")
for orden in 'C:\Otra\Desinstalar.exe /S' 'C:\Sola\Desinstalar.exe /S' 'C:\Otra\desinstalador.exe /S _?=C:\Otra'; do
  rm -f "$temporal/Ruzi-rechazo.txt"
  # shellcheck disable=SC2086
  ayuda ejecutar 120 $orden
  rc=$?
  esperar_wine
  [ $rc = 6 ] || falla "$orden: exit code $rc, expected 6"
  [[ $(motivo) == "6 "*"not installed in C:\\"* ]] || falla "$orden left '$(motivo)'"
  [ "$(huella "$c/Otra")" = "$otra" ] || falla "$orden changed C:\\Otra"
  [ "$(huella "$c/Sola")" = "$sola" ] || falla "$orden changed C:\\Sola"
  [ "$(huella "$c/Ruzi")" = "$antes" ] || falla "$orden changed C:\\Ruzi"
done
rm -rf "$c/Otra" "$c/Sola"
echo "the uninstaller elsewhere: refused (exit 6)"

# 6a. The MSI over the NSIS install: refused by its launch condition.
msiexec sobre_nsis.log /i "$(winepath -w "$obra/Ruzi.msi")"
fallo_msi || falla "the MSI over the NSIS install: exit code $rc, expected 1603"
leer_log sobre_nsis.log | grep -qF 'installed by its .exe installer in C:\Ruzi' ||
  falla "the MSI's log does not say the NSIS install is there"
[[ $(motivo) == "1603 "*".exe installer"* ]] || falla "the MSI over the NSIS install left '$(motivo)'"
[ -e "$c/Program Files/Ruzi" ] && falla "the refused MSI made Program Files\\Ruzi"
[ "$(huella "$c/Ruzi")" = "$antes" ] || falla "the refused MSI changed C:\\Ruzi"
sin_completar
"$aqui/wine_ejecutar.sh" "$obra/ayudante_kit.exe" ejecutar 120 'C:\Ruzi\Desinstalar.exe' /S
[ $? = 0 ] || falla "the uninstall of C:\\Ruzi (recorded as C:\\x\\..\\Ruzi) failed: $(motivo)"
esperar_wine
wine reg query "$clave_todos" >/dev/null 2>&1 && falla "the uninstall left $clave_todos"
[ -e "$c/Ruzi" ] && falla "the uninstall left C:\\Ruzi"

# 5. Per user first, then an administrator's install.
instalador "/S /CurrentUser"
[ $rc = 0 ] || falla "per-user install: exit code $rc ($(motivo))"
usuario=$(valor "$clave_usuario" InstallLocation)
for caso in "/S#for this user only in $usuario" "/S /D=C:\Ruzi#installed in $usuario"; do
  instalador "${caso%%#*}"
  [ $rc = 4 ] || falla "setup ${caso%%#*} over the per-user install: exit code $rc, expected 4"
  [[ $(motivo) == "4 "*"${caso#*#}"* ]] || falla "setup ${caso%%#*} over the per-user install left '$(motivo)'"
  wine reg query "$clave_todos" >/dev/null 2>&1 && falla "setup ${caso%%#*} over the per-user install made $clave_todos"
  { [ -e "$c/Program Files/Ruzi" ] || [ -e "$c/Ruzi" ]; } && falla "setup ${caso%%#*} over the per-user install made a folder"
done
instalador "/S /CurrentUser"
[ $rc = 0 ] || falla "per-user update with /CurrentUser: exit code $rc ($(motivo))"
ayuda ejecutar 120 "$usuario\\Desinstalar.exe" /S
[ $? = 0 ] || falla "the per-user uninstall failed"
esperar_wine
echo "an administrator over a per-user install: refused (exit 4)"

# 6b. The MSI's refused values: nothing installed, the reason in the log.
mkdir -p "$c/trabajo"
for caso in 'INSTALLDIR=Aula#is not a full path' 'INSTALLDIR=C:\Ruzi\con\#names a device' \
            'INSTALLDIR=C:\Ruzi.\#ending in a dot' 'TABLERO=LPT1#is no board io.dll drives'; do
  msiexec valor.log /i "$(winepath -w "$obra/Ruzi.msi")" "${caso%%#*}"
  fallo_msi || falla "msiexec /i ${caso%%#*}: exit code $rc, expected 1603"
  leer_log valor.log | grep -qF "${caso#*#}" || falla "msiexec /i ${caso%%#*}: the log does not say '${caso#*#}'"
  [[ $(motivo) == "1603 "*"${caso#*#}"* ]] || falla "msiexec /i ${caso%%#*} left '$(motivo)'"
  [ -n "$(find "$obra" "$c/windows/system32" -maxdepth 1 -name Aula)" ] && falla "msiexec /i ${caso%%#*} made Aula"
  nada_hecho "msiexec /i ${caso%%#*}"
done

# 6c. The NSIS installer over the MSI's install.
msiexec msi.log /i "$(winepath -w "$obra/Ruzi.msi")"
[ $rc = 0 ] || falla "the MSI install: exit code $rc"
msi_antes=$(huella "$c/Program Files/Ruzi")
instalador "/S"
[ $rc = 4 ] || falla "setup /S over the MSI install: exit code $rc, expected 4"
[[ $(motivo) == "4 "*"MSI package"* ]] || falla "setup /S over the MSI install left '$(motivo)'"
[ "$(huella "$c/Program Files/Ruzi")" = "$msi_antes" ] || falla "the refused setup changed the MSI's folder"
wine reg query "$clave_todos" >/dev/null 2>&1 && falla "the refused setup made $clave_todos"
# The MSI's uninstall while a viewer holds its LEEME.txt open: refused, nothing removed.
rm -f "$c/suelta"
ayuda retener 'C:\Program Files\Ruzi\LEEME.txt' 'C:\suelta' >"$obra/retener.txt" 2>&1 &
retiene=$!
for _ in $(seq 100); do grep -q abierto "$obra/retener.txt" && break; sleep 0.2; done
grep -q abierto "$obra/retener.txt" || falla "the helper did not open the MSI's LEEME.txt"
rm -f "$temporal/Ruzi-en-uso.txt"
# Not waiting for every Wine process: the helper is one.
(cd "$obra" && timeout 120 wine msiexec /x "$(winepath -w "$obra/Ruzi.msi")" /qn /l*v "$(winepath -w "$obra/abierto.log")" >/dev/null 2>&1)
rc=$?
fallo_msi || falla "msiexec /x while LEEME.txt is held open: exit code $rc, expected 1603"
grep -qx LEEME.txt <(tr -d '\r' <"$temporal/Ruzi-en-uso.txt" 2>/dev/null) ||
  falla "msiexec /x with LEEME.txt open did not name it in %TEMP%\\Ruzi-en-uso.txt"
leer_log abierto.log | grep -qF "cannot be replaced or deleted" || falla "the MSI's log does not say LEEME.txt is held"
[ "$(huella "$c/Program Files/Ruzi")" = "$msi_antes" ] || falla "the refused msiexec /x changed the folder"
touch "$c/suelta"
wait "$retiene"
esperar_wine
msiexec quitar.log /x "$(winepath -w "$obra/Ruzi.msi")"
[ $rc = 0 ] || falla "msiexec /x: exit code $rc"
echo "the MSI and the NSIS installer refuse each other's install (1603, exit 4)"

[ $fallos = 0 ] && echo "install mistakes: every one refused with its code and reason, nothing changed"
exit $((fallos > 0))
