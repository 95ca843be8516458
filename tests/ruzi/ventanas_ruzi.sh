# SPDX-License-Identifier: MIT
# What the end-to-end Ruzi scripts share, sourced by each: their report lines, a wait, and
# Ruzi's windows looked up and clicked with xdotool. $ayuda (tablero_ruzi_ayuda) and $pid
# (Ruzi's) are the caller's; `fallos` counts the failures.
fallos=0
fallo() { echo "FALLO: $*" >&2; fallos=$((fallos + 1)); }
bien() { echo "ok: $*"; }

# Waits up to $1 seconds for "$2..." to succeed.
esperar() {
  local hasta=$(( $(date +%s%N) + $1 * 1000000000 )); shift
  while [ "$(date +%s%N)" -lt $hasta ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  "$@" >/dev/null 2>&1
}

ventana() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
visible() { [ -n "$(ventana "$1")" ]; }
no_visible() { [ -z "$(ventana "$1")" ]; }
salidas_son() { [ "$("$ayuda" salidas)" = "$1" ]; }
muerto() { ! kill -0 "$pid" 2>/dev/null; }

# Clicks the middle of the 150 x 40 button at (x, y) of window $1 (looked up anew: FLTK
# makes a new X window every time a window is shown).
pulsar() {
  local w
  w=$(ventana "$1")
  [ -n "$w" ] || { fallo "no window $1 to click"; return 1; }
  xdotool mousemove --window "$w" $(( $2 + 75 )) $(( $3 + 20 )) click 1
}
