#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine with the project's settings: 32-bit prefix in the build
# tree (created on first use), no debug chatter, no Mono/Gecko prompts, CR stripped from
# standard output. The program's exit code is returned.
#   wine_ejecutar.sh PROGRAM.exe args...
# WINEPREFIX may be set by the caller; else <dir of PROGRAM>/../wine.
set -uo pipefail
[ $# -gt 0 ] || { echo "uso: $0 programa.exe [args...]" >&2; exit 2; }

export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(cd "$(dirname "$1")/.." && pwd)/wine
fi
export WINEPREFIX

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      DISPLAY= wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi

wine "$@" | sed -u 's/\r//g'
exit "${PIPESTATUS[0]}"
