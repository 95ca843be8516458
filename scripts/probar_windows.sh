#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Windows tests under Wine (after scripts/construir_windows.sh): first the headless
# ones (export tables, manifest, the client of primitivas_talda.dll, the planted io.dll, a
# bad FLTK tarball, the installer's silent install and uninstall), then, once that
# wineserver has gone, on a private Xvfb display with a window manager, Ruzi.exe and the
# installed kit (Ruzi and the board panel from the Start menu), and io.dll over COM5 (the
# native build's bridge bench, RUZI_NATIVO, behind it). Screenshots stay in
# build-windows/prueba_ruzi/ and build-windows/prueba_kit/ (pantalla_*.png).
#   scripts/probar_windows.sh             (RUZI_WIN_BUILD overrides build-windows/)
#   scripts/probar_windows.sh -h|--help, -V|--version
set -uo pipefail
. "$(dirname "$0")/convencion.sh"
for opcion in "$@"; do convencion_comun "$opcion" || convencion_desconocida "$opcion"; done
cd "$(dirname "$0")/.."
raiz=$(pwd)
dir=${RUZI_WIN_BUILD:-$raiz/build-windows}
[ -f "$dir/CTestTestfile.cmake" ] || { echo "probar_windows.sh: $(textof "no Windows build in %s: run scripts/construir_windows.sh" "$dir")" >&2; exit 1; }

export WINEARCH=win32 WINEPREFIX="$dir/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The native build (its folder) with the bridge bench, for io.dll over COM5 (its tests are
# skipped without it).
if [ -z "${RUZI_NATIVO:-}" ]; then
  for candidato in "$raiz/build-pruebas/normal" "$raiz/build"; do
    if [ -x "$candidato/pruebas/banco_puente" ]; then export RUZI_NATIVO=$candidato; break; fi
  done
fi
rc=0
env -u DISPLAY ctest --test-dir "$dir" -L wine -LE x11 --output-on-failure -j4 --timeout 300 || rc=1
# The next wineserver must start with the display.
wineserver -w
bash scripts/con_xvfb.sh --wm -- bash -c '
  ctest --test-dir "$1" -L x11 --output-on-failure --timeout 300; r=$?
  wineserver -k; exit $r' _ "$dir" || rc=1
wineserver -k 2>/dev/null
exit $rc
