#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite from a clean clone: installs what is missing, builds the native
# tree and runs every test, then the sanitizer builds (ASan+UBSan, TSan), then the Windows
# files under Wine.
#   scripts/probar.sh            everything
#   scripts/probar.sh --rapido   native build and tests only
#   scripts/probar.sh -h|--help, -V|--version
set -euo pipefail
. "$(dirname "$0")/convencion.sh"
rapido=0
for opcion in "$@"; do
  convencion_comun "$opcion" ||
    case "$opcion" in
      --rapido) rapido=1 ;;
      *) convencion_desconocida "$opcion" ;;
    esac
done
cd "$(dirname "$0")/.."
raiz=$(pwd)
trabajos=$(nproc 2>/dev/null || echo 2)

if [ $rapido = 1 ]; then
  bash scripts/preparar.sh linux
else
  bash scripts/preparar.sh todo
fi

fallos=()

compilar_y_probar() { # dir, ctest filter args..., -- cmake args...
  local dir=$1; shift
  local filtro=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do filtro+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  echo "=== $dir ($(date +%T))"
  cmake -S "$raiz" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configurar.log" 2>&1 ||
    { cat "$dir.configurar.log"; return 1; }
  cmake --build "$dir" -j"$trabajos" >"$dir.compilar.log" 2>&1 ||
    { tail -60 "$dir.compilar.log"; return 1; }
  if [ ${#filtro[@]} -gt 0 ]; then
    (cd "$dir" && ctest --output-on-failure -j"$trabajos" --timeout 300 "${filtro[@]}")
  else
    # Tests with a display measure real watcher periods and clicks: one at a time, so a
    # small machine's load does not make them miss their timing.
    (cd "$dir" && ctest --output-on-failure -j"$trabajos" --timeout 300 -LE x11) &&
      (cd "$dir" && ctest --output-on-failure -j1 --timeout 300 -L x11)
  fi
}

mkdir -p "$raiz/build-pruebas"
compilar_y_probar "$raiz/build-pruebas/normal" || fallos+=(normal)

if [ $rapido = 0 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  # Line tables are all a sanitizer's report needs; ASan+UBSan at -O1 (as ASan's own
  # advice has it) compiles in half the time of -O2, which matters on a 2-core machine.
  compilar_y_probar "$raiz/build-pruebas/asan" -LE 'x11|python|wine' -- -DRUZI_SANITIZAR=address,undefined -DRUZI_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" ||
    fallos+=(asan)
  compilar_y_probar "$raiz/build-pruebas/tsan" -LE 'x11|python|wine' -- -DRUZI_SANITIZAR=thread -DRUZI_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" ||
    fallos+=(tsan)
  if [ -x scripts/construir_windows.sh ] && [ -x scripts/probar_windows.sh ]; then
    echo "=== windows ($(date +%T))"
    # FLTK's source where the archive does not serve Debian's: CI keeps a verified copy
    # beside the clone.
    vendido=$raiz/../shared/vendor/fltk-1.3.8.tar.gz
    if [ -z "${RUZI_FLTK_TAR:-}" ] && [ -f "$vendido" ]; then
      export RUZI_FLTK_TAR=$vendido
    fi
    { bash scripts/construir_windows.sh && bash scripts/probar_windows.sh; } || fallos+=(windows)
  fi
fi

if [ ${#fallos[@]} -gt 0 ]; then
  echo "$(texto "FAILED:") ${fallos[*]}"
  exit 1
fi
echo "$(textof "all test runs passed (%s)" "$(date +%T)")"
