#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The MSI package under Wine, headless, in a prefix of its own, as a deployment tool runs
# it (msiexec /qn with a verbose log):
#  1. an older version (0.9.0, made here from the same files) with TABLERO=COM3: the
#     machine's board setting is set, tablero.exe board names it;
#  2. the current version over it: the older one is replaced (one uninstall entry, the new
#     version), every shipped file in Program Files\Ruzi with the zip's bytes, the five
#     Start-menu entries, the board setting kept without TABLERO= given again; the log says
#     it was done;
#  3. the older version over the newer: refused, nothing changed;
#  4. while a student's program holds the installed primitivas_talda.dll: the uninstall
#     and a reinstall are refused (1603), the folder unchanged, the program named in the
#     log and in %TEMP%\Ruzi-en-uso.txt;
#  5. msiexec /x: no file, folder, entry, uninstall key or board setting left.
#   msi.sh Ruzi-VERSION.msi scripts/msi_windows.sh ENTREGA AYUDANTES ICONO ayudante_kit.exe WORKDIR
set -uo pipefail
msi=$1 generador=$2 entrega=$3 ayudantes=$4 icono=$5 ayudante=$6 obra=$7
aqui=$(cd "$(dirname "$0")" && pwd)
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }
[ -f "$msi" ] || { echo "FALLO: no $msi (scripts/construir_windows.sh makes it)"; exit 1; }
rm -rf "$obra"
mkdir -p "$obra"
export WINEPREFIX=$obra/wine WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY IO_BOARD
esperar_wine() { timeout 60 wineserver -w || falla "Wine processes still running after 60 s"; }
cliente=""
trap '[ -n "$cliente" ] && kill "$cliente" 2>/dev/null; wineserver -k 2>/dev/null' EXIT
"$aqui/wine_ejecutar.sh" cmd /c exit 0 >/dev/null 2>&1  # makes the prefix
cp "$ayudante" "$obra/ayudante_kit.exe"
ayuda() { "$aqui/wine_ejecutar.sh" "$obra/ayudante_kit.exe" "$@"; }

viejo=$obra/Ruzi-0.9.0.msi
bash "$generador" 0.9.0 "$entrega" "$ayudantes" "$icono" "$viejo" || { echo "FALLO: the older MSI"; exit 1; }
cp "$msi" "$obra/Ruzi-nuevo.msi"
nuevo=$obra/Ruzi-nuevo.msi

carpeta="$WINEPREFIX/drive_c/Program Files/Ruzi"
desinstalar='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
msiexec() { # LOG ARGS...: its exit code in $rc
  local log=$1
  shift
  timeout 120 wine msiexec "$@" /qn /l*v "$(winepath -w "$obra/$log")" >/dev/null 2>&1
  rc=$?
  esperar_wine
}
huella() { (cd "$1" 2>/dev/null && find . -type f -exec md5sum {} + | sort); }
# The uninstall entries of Ruzi: "KEY|DisplayVersion", one per line.
entradas() {
  wine reg query "$desinstalar" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY_/ { clave = $0 }
    $1 == "DisplayName" && $3 ~ /^Ruzi/ { nombre[clave] = 1 }
    $1 == "DisplayVersion" { version[clave] = $3 }
    END { for (c in nombre) print c "|" version[c] }'
}
tablero_maquina() { wine reg query 'HKLM\Software\Ruzi' /v Tablero 2>/dev/null | tr -d '\r' | awk '$1 == "Tablero" { print $3 }'; }
# Wine's msiexec puts a per-machine package's entries in the user's Start menu, Windows in
# the one for all users: either counts.
menu() {
  local d
  for d in "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ruzi" \
           "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Ruzi; do
    [ -d "$d" ] && echo "$d"
  done
}

# 1. The older version, with the board set for the machine.
msiexec viejo.log /i "$(winepath -w "$viejo")" TABLERO=COM3
[ $rc = 0 ] || falla "installing 0.9.0: exit code $rc ($(tail -3 "$obra/viejo.log" | tr -d '\r'))"
[ "$(tablero_maquina)" = COM3 ] || falla "TABLERO=COM3 did not set the machine's board setting: '$(tablero_maquina)'"
eleccion=$(cd "$carpeta" && "$aqui/wine_ejecutar.sh" "$carpeta/tablero.exe" board 2>&1)
grep -qF "board: COM3" <<<"$eleccion" && grep -qF "from: HKLM\\Software\\Ruzi\\Tablero (the machine's setting" <<<"$eleccion" ||
  falla "tablero.exe board after TABLERO=COM3: '$eleccion'"

# 2. The current version over it.
msiexec nuevo.log /i "$(winepath -w "$nuevo")"
[ $rc = 0 ] || falla "the upgrade: exit code $rc"
# Windows ends the log with "Installation success or error status: 0", Wine with the action's result.
grep -q 'Installation success or error status: 0\|Action ended [0-9:]*: INSTALL\. Return value 1\.' "$obra/nuevo.log" ||
  falla "the upgrade's log does not say it was done"
hay=$(entradas)
[ "$(wc -l <<<"$hay")" = 1 ] || falla "uninstall entries after the upgrade: $(echo $hay)"
version_nueva=$(msiinfo export "$msi" Property 2>/dev/null | tr -d '\r' | awk '$1 == "ProductVersion" { print $2 }')
[ "${hay#*|}" = "$version_nueva" ] || falla "the uninstall entry says ${hay#*|}, expected $version_nueva"
clave=${hay%%|*}
for v in Publisher InstallLocation UninstallString; do
  wine reg query "$clave" /v $v 2>/dev/null | tr -d '\r' | grep -q "$v *REG_[A-Z_]* *[^ ]" || falla "the uninstall entry has no $v"
done
esperados=$(cd "$entrega" && find . -type f | sed 's|^\./||' | sort)
# The licence beside them, where the tree has one and the list does not.
raiz=$(cd "$(dirname "$generador")/.." && pwd)
licencia=""
if [ -f "$raiz/LICENSE" ] && ! grep -qx LICENSE.txt <<<"$esperados"; then
  licencia=LICENSE.txt
  cmp -s "$raiz/LICENSE" "$carpeta/LICENSE.txt" || falla "the installed LICENSE.txt is not the tree's LICENSE"
fi
[ "$(cd "$carpeta" && find . -type f | sed 's|^\./||' | grep -vxF "${licencia:-.}" | sort)" = "$esperados" ] ||
  falla "installed files differ from the shipped ones: $(cd "$carpeta" && find . -type f | sort | tr '\n' ' ')"
while read -r f; do cmp -s "$entrega/$f" "$carpeta/$f" || falla "installed $f is not the shipped one"; done <<<"$esperados"
d=$(menu)
[ -n "$d" ] || falla "no Start-menu folder Ruzi"
for lnk in "Ruzi.lnk:Ruzi.exe" "Panel del tablero.lnk:panel_tablero.exe" "Léame.lnk:LEEME.txt" \
           "Consola de Ruzi.lnk:cmd.exe" "Desinstalar Ruzi.lnk:msiexec.exe"; do
  [ -f "$d/${lnk%%:*}" ] || { falla "no Start-menu entry ${lnk%%:*}"; continue; }
  salida=$(ayuda acceso "$(winepath -w "$d/${lnk%%:*}")" | tr -d '\r')
  grep -qi "${lnk#*:}" <<<"$salida" || falla "${lnk%%:*} starts '$salida', expected ${lnk#*:}"
done
salida=$(ayuda acceso "$(winepath -w "$d/Ruzi.lnk")" | tr -d '\r')
grep -qi 'Program Files\\Ruzi' <<<"$(sed -n 2p <<<"$salida")" || falla "Ruzi.lnk does not start in the folder: '$salida'"
[ "$(tablero_maquina)" = COM3 ] || falla "the upgrade lost the machine's board setting: '$(tablero_maquina)'"

# 3. The older version over the newer: refused.
antes=$(huella "$carpeta")
msiexec bajar.log /i "$(winepath -w "$viejo")"
[ $rc != 0 ] || falla "installing 0.9.0 over $version_nueva: exit code 0"
[ "$(huella "$carpeta")" = "$antes" ] || falla "the refused downgrade changed the folder"
[ "$(entradas)" = "$hay" ] || falla "the refused downgrade changed the uninstall entries: $(entradas)"

# 4. A student's program holds the installed primitivas_talda.dll.
ayuda cargar 'C:\Program Files\Ruzi\primitivas_talda.dll' 'C:\suelta' >"$obra/cliente.txt" 2>&1 &
cliente=$!
for _ in $(seq 100); do grep -q cargada "$obra/cliente.txt" && break; sleep 0.2; done
grep -q cargada "$obra/cliente.txt" || falla "the client did not load primitivas_talda.dll: $(cat "$obra/cliente.txt")"
temporal=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)
for caso in "desinstalar:/x $(winepath -w "$nuevo")" "reinstalar:/i $(winepath -w "$nuevo") REINSTALL=ALL REINSTALLMODE=amus"; do
  rm -f "$temporal/Ruzi-en-uso.txt"
  # shellcheck disable=SC2086
  timeout 120 wine msiexec ${caso#*:} /qn /l*v "$(winepath -w "$obra/${caso%%:*}.log")" >/dev/null 2>&1
  rc=$?
  # 1603, of which a Linux process status keeps the low byte.
  [ $rc = 1603 ] || [ $rc = $((1603 % 256)) ] || falla "${caso%%:*} while a program holds a file: exit code $rc, expected 1603"
  [ "$(huella "$carpeta")" = "$antes" ] || falla "${caso%%:*} refused changed the folder"
  nombrados=$(tr -d '\r' <"$temporal/Ruzi-en-uso.txt" 2>/dev/null)
  echo "${caso%%:*}: named: $(tr '\n' ' ' <<<"$nombrados")"
  grep -q '^ayudante_kit.exe (pid [0-9]*)$' <<<"$nombrados" || falla "${caso%%:*} refused: %TEMP%\\Ruzi-en-uso.txt is '$nombrados'"
  grep -q 'ayudante_kit.exe (pid' "$obra/${caso%%:*}.log" || falla "${caso%%:*} refused: the log does not name the program"
done
[ "$(entradas)" = "$hay" ] || falla "a refusal changed the uninstall entries"
touch "$WINEPREFIX/drive_c/suelta"
wait "$cliente"
cliente=""
esperar_wine

# 5. The uninstall.
msiexec quitar.log /x "$(winepath -w "$nuevo")"
[ $rc = 0 ] || falla "the uninstall: exit code $rc"
[ -e "$carpeta" ] && falla "the folder is still there: $(find "$carpeta" | tr '\n' ' ')"
[ -n "$(menu)" ] && falla "the Start-menu folder is still there"
[ -z "$(entradas)" ] || falla "an uninstall entry is left: $(entradas)"
[ -z "$(tablero_maquina)" ] || falla "the machine's board setting is left: $(tablero_maquina)"
[ $fallos = 0 ] && echo "the MSI: install, upgrade (board setting kept), downgrade refused, refusals while in use, uninstall"
exit $((fallos > 0))
