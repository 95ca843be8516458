#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command under a private Xvfb display (and, with --wm, openbox), then stops both.
#   scripts/con_xvfb.sh [--wm] [--size WxH] -- command args...
#   scripts/con_xvfb.sh -h|--help, -V|--version
# The command's exit code is returned. DISPLAY is set for it, and CON_XVFB_PID to the
# server's pid (for a test that takes the display away under a program).
set -u
. "$(dirname "$0")/convencion.sh"
wm=0
size=1280x1024
while [ $# -gt 0 ]; do
  convencion_comun "$1" ||
    case "$1" in
      --wm) wm=1; shift ;;
      --size)
        convencion_valor "$1" $(($# - 1))
        case "$2" in
          [1-9]*x[1-9]*) ;;
          *) echo "con_xvfb.sh: --size: $(textof "'%s' is not WIDTHxHEIGHT (e.g. 1280x1024)" "$2")" >&2; exit 2 ;;
        esac
        size=$2; shift 2 ;;
      --) shift; break ;;
      -*) convencion_desconocida "$1" ;;
      *) break ;;
    esac
done
if [ $# -eq 0 ]; then
  echo "con_xvfb.sh: $(texto "no command given")" >&2
  convencion_pista
  exit 2
fi

# -displayfd lets Xvfb pick a free display and tell us which.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${size}x24" -noreset -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
read -r -t 20 num <"$fifo" || { echo "con_xvfb.sh: $(texto "Xvfb did not start")" >&2; kill $xpid 2>/dev/null; rm -f "$fifo"; exit 1; }
rm -f "$fifo"
export DISPLAY=":$num"
export CON_XVFB_PID=$xpid
wpid=""
if [ $wm = 1 ] && command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wpid=$!
  sleep 0.5
fi
"$@"
rc=$?
[ -n "$wpid" ] && kill "$wpid" 2>/dev/null
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
