#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the virtual crane: builds what is missing, then starts the board panel and Ruzi
# together on one simulated board (IO_SIM_FILE, else the board's default file), the crane
# model on. Closing Ruzi closes the panel too.
#   scripts/ejecutar.sh [--xvfb] [--build DIR] [--sin-compilar] [--segundos N] [--captura PNG]
#     --xvfb          run on a private virtual display (nothing is seen; for CI and checks);
#                     taken by itself when DISPLAY is unset and CI is set
#     --build DIR     build folder (default: build, or RUZI_BUILD)
#     --sin-compilar  use the programs already in DIR/bin (what ships) as they are
#     --segundos N    close Ruzi (as its close box does) after N seconds
#     --captura PNG   a picture of the whole screen just before that (implies --segundos 5)
#     -h, --help      this help;  -V, --version  the project's version
# Exit code: Ruzi's, or 1 when building or starting fails, 2 when there is no display or
# on bad usage.
set -u
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${RUZI_BUILD:-$raiz/build}
xvfb=0
compilar=1
segundos=""
captura=""
. "$raiz/scripts/convencion.sh"
while [ $# -gt 0 ]; do
  convencion_comun "$1" ||
    case "$1" in
      --xvfb) xvfb=1; shift ;;
      --build) convencion_valor "$1" $(($# - 1)); build=$2; shift 2 ;;
      --sin-compilar) compilar=0; shift ;;
      --segundos)
        convencion_valor "$1" $(($# - 1))
        case "$2" in
          ''|*[!0-9]*|0[0-9]*)
            echo "ejecutar.sh: --segundos: $(textof "'%s' is not a whole number of seconds (0, 1, 2, ...)" "$2")" >&2
            exit 2 ;;
        esac
        segundos=$2; shift 2 ;;
      --captura) convencion_valor "$1" $(($# - 1)); captura=$2; shift 2 ;;
      *) convencion_desconocida "$1" ;;
    esac
done
case "$build" in /*) ;; *) build=$(pwd)/$build ;; esac
# The messages from here on in the catalogue of the build folder asked for.
[ ! -d "$build/share/locale" ] || convencion_catalogo=$build/share/locale
case "$captura" in ""|/*) ;; *) captura=$(pwd)/$captura ;; esac
[ -z "$captura" ] || [ -n "$segundos" ] || segundos=5

if [ $xvfb = 0 ] && [ -z "${DISPLAY:-}" ]; then
  if [ -n "${CI:-}" ]; then
    xvfb=1
  else
    echo "ejecutar.sh: $(texto "no display: DISPLAY is not set, so no window can be shown.")" >&2
    echo "  $(texto "Run it from a desktop session (or ssh -X), or add --xvfb to run on a virtual display.")" >&2
    exit 2
  fi
fi

if [ $compilar = 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$raiz" -B "$build" || exit 1
  fi
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target Ruzi ruzi_imagenes io panel_tablero ||
    exit 1
fi
bin=$build/bin
for f in Ruzi panel_tablero libio.so ruzi.bmp; do
  [ -e "$bin/$f" ] || { echo "ejecutar.sh: $(textof "%s is missing (build first, or drop --sin-compilar)" "$bin/$f")" >&2; exit 1; }
done

if [ $xvfb = 1 ]; then
  otras=()
  [ -z "$segundos" ] || otras+=(--segundos "$segundos")
  [ -z "$captura" ] || otras+=(--captura "$captura")
  exec bash "$raiz/scripts/con_xvfb.sh" --wm -- bash "$0" --build "$build" --sin-compilar "${otras[@]}"
fi

# Ruzi reads its pictures from the working directory.
cd "$bin" || exit 1
export IO_BOARD=sim
coproc PANEL { exec ./panel_tablero --reiniciar --modelo -geometry -0+0; }
panel=$PANEL_PID
trap 'kill $panel 2>/dev/null' EXIT
trap 'exit 130' INT TERM
# The panel says which board it attached to once the board is reset and the model on.
if ! read -r -t 20 -u "${PANEL[0]}" linea; then
  echo "ejecutar.sh: $(texto "the board panel did not start")" >&2
  exit 1
fi
echo "${linea#panel_tablero: }" | sed 's/^tablero /board file: /'
texto 'In Ruzi click "Manual", then "Girar Izquierda": the crane turns on the panel until its limit stops it.'
echo
if [ -n "$segundos" ]; then
  ./Ruzi &
  ruzi=$!
  (
    sleep "$segundos"
    [ -z "$captura" ] || import -window root "$captura" || echo "ejecutar.sh: $(texto "no picture taken")" >&2
    kill -TERM $ruzi 2>/dev/null
  ) &
  reloj=$!
  wait $ruzi
  rc=$?
  kill $reloj 2>/dev/null
else
  ./Ruzi
  rc=$?
fi
kill $panel 2>/dev/null
wait $panel 2>/dev/null
trap - EXIT
exit $rc
