#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a newcomer meets it: built by CPack, installed with apt, then the
# installed launcher starts Ruzi under Xvfb, a client of the installed library is built
# with pkg-config alone and drives a private board file, the man pages render, the desktop
# entries hold; then the package is purged and none of its files is left.
# It changes the machine (the package makes its group ruzi too), so it runs only as root
# and only when no package "ruzi" is
# installed already, and leaves the machine as it found it (the package is purged on every
# way out). Other tests use the build tree only, so it may run beside them; apt waits up to
# two minutes for the package lock when another installation holds it.
#   paquete_deb.sh BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when it cannot run here, with the reason.
set -uo pipefail
build=$(cd "$1" && pwd) fuente=$(cd "$2" && pwd)
SALTAR=77
if [ "$(id -u)" != 0 ]; then
  echo "skipped: installing the package needs root (CI runs this test as root)"
  exit $SALTAR
fi
if dpkg-query -W -f='${Status}' ruzi 2>/dev/null | grep -q 'installed'; then
  echo "skipped: a package ruzi is already installed on this machine; it is left alone"
  exit $SALTAR
fi
for orden in apt-get cpack cc pkg-config man; do
  command -v $orden >/dev/null || { echo "skipped: $orden is missing"; exit $SALTAR; }
done

tmp=$(mktemp -d)
instalado=0
# The package's group comes and goes with it; the shadow tools' backups of the group files
# are put back as they were, so that the machine is left as it was found.
grupo_antes=0
getent group ruzi >/dev/null && grupo_antes=1
for f in /etc/group- /etc/gshadow-; do [ -f "$f" ] && cp -p "$f" "$tmp/$(basename "$f")"; done
limpiar() {
  [ $instalado = 1 ] && apt-get -o DPkg::Lock::Timeout=120 purge -y -qq ruzi >/dev/null 2>&1
  for f in /etc/group- /etc/gshadow-; do [ -f "$tmp/$(basename "$f")" ] && cat "$tmp/$(basename "$f")" >"$f"; done
  rm -rf "$tmp"
}
trap limpiar EXIT
fallos=0
falla() { echo "FAIL: $*"; fallos=$((fallos + 1)); }

# 1. Build the package, into a folder of this test's own.
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/paquete") >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$tmp"/paquete/ruzi_*_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { cat "$tmp/cpack.log"; echo "FAIL: no ruzi_<version>_<arch>.deb"; exit 1; }
version=$(sed -n 's/^project([A-Za-z0-9_]* VERSION \([0-9.]*\).*/\1/p' "$fuente/CMakeLists.txt")
[ "$(basename "$deb")" = "ruzi_${version}_$(dpkg --print-architecture).deb" ] ||
  falla "package file named $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q 'libfltk1.3' || falla "Depends does not name libfltk1.3"
dpkg-deb -f "$deb" Depends | grep -q 'libsdl1.2debian' || falla "Depends does not name libsdl1.2debian"

# 2. Install it as a user would; the dependencies are already on a machine that built it.
instalado=1
if ! apt-get -o DPkg::Lock::Timeout=120 install -y -qq --no-install-recommends "$deb" >"$tmp/apt.log" 2>&1; then
  cat "$tmp/apt.log"; echo "FAIL: apt-get install"; exit 1
fi
dpkg -L ruzi >"$tmp/lista"
getent group ruzi >/dev/null || falla "no group ruzi after the install"
for f in /usr/bin/ruzi /usr/bin/tablero /usr/bin/panel_tablero /usr/bin/comprobar_placa /usr/bin/corregir \
    /usr/share/ruzi/ruzi.bmp /usr/share/applications/ruzi.desktop /usr/include/primitivas_talda.h \
    /usr/share/doc/ruzi/copyright; do
  [ -e "$f" ] || falla "$f not installed"
done
# libio.so, a generic name, stays out of every shared libdir.
for d in /usr/lib /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu) /usr/local/lib; do
  [ -e "$d/libio.so" ] && grep -qx "$d/libio.so" "$tmp/lista" && falla "libio.so in the shared libdir $d"
done

# The USB bridge's firmware and its flash command (built where avr-gcc is installed).
if command -v avr-gcc >/dev/null; then
  [ -s /usr/share/ruzi/puente/puente.hex ] || falla "the bridge firmware /usr/share/ruzi/puente/puente.hex not installed"
  head -c 1 /usr/share/ruzi/puente/puente.hex | grep -q ':' || falla "puente.hex is not Intel hex"
  ruzi-grabar-puente -h | grep -q "avrdude" || falla "ruzi-grabar-puente -h says no usage"
  ruzi-grabar-puente -n -p /dev/ttyACM0 | grep -q "flash:w:/usr/share/ruzi/puente/puente.hex:i" ||
    falla "ruzi-grabar-puente -n does not name the installed firmware: $(ruzi-grabar-puente -n -p /dev/ttyACM0 2>&1)"
fi

# 3. The tools answer alike (tablero and panel_tablero join this list once they take -V).
for t in ruzi comprobar_placa; do
  [ "$($t --version 2>&1)" = "$t $version" ] || falla "$t --version says '$($t --version 2>&1)'"
done

# The installed Spanish messages, found from the installed tool's place.
LANGUAGE=es LC_ALL=C.UTF-8 comprobar_placa output 9 2>"$tmp/es.err"
grep -q "está fuera de 1..8" "$tmp/es.err" || { cat "$tmp/es.err"; falla "no Spanish from the installed catalogue"; }

# 4. Ruzi from the launcher, in its pictures' folder, on a board file of this test's own:
#    still running after 4 s (a missing picture ends it at once) and on that board.
tablero=$tmp/tablero
env IO_SIM_FILE="$tablero" bash "$fuente/scripts/con_xvfb.sh" --wm -- \
  sh -c 'cd / && timeout -s TERM 4 ruzi; echo "exit $?" >&2' >"$tmp/ruzi.out" 2>"$tmp/ruzi.err"
grep -qx 'exit 124' "$tmp/ruzi.err" || { cat "$tmp/ruzi.out" "$tmp/ruzi.err"; falla "Ruzi did not keep running"; }
grep -q "io: simulated board at $tablero" "$tmp/ruzi.err" || { cat "$tmp/ruzi.err"; falla "Ruzi was not on the test's board"; }

# 5. A client of the installed library, built with pkg-config only (no PKG_CONFIG_PATH, no
#    LD_LIBRARY_PATH), on a private board file: the motor lines reach the board.
cliente=$tmp/motor
# shellcheck disable=SC2046
env -u PKG_CONFIG_PATH cc "$fuente/examples/motor.c" $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs primitivas_talda) \
  -o "$cliente" 2>"$tmp/cc.err" || { cat "$tmp/cc.err"; falla "the client does not build with pkg-config"; }
# en_su_tablero NAME COMMAND...: runs a client on a board file of its own; what it prints
# comes from the library's shadow, so the board's trace must show the motor writes too.
en_su_tablero() {
  local nombre=$1
  shift
  (cd "$tmp" && env -u LD_LIBRARY_PATH IO_SIM_FILE="$tmp/tablero-$nombre" "$@") >"$tmp/$nombre.out" 2>&1
  grep -qx 'M1 D: salidas 2, motor 1 D' "$tmp/$nombre.out" || { cat "$tmp/$nombre.out"; falla "$nombre: output"; }
  tablero --file "$tmp/tablero-$nombre" trace >"$tmp/$nombre.traza" 2>/dev/null
  # The data register got 0x02 (motor 1 one way), then 0x01 (the other way).
  local datos
  datos=$(grep -E '(^|[^0-9])888([^0-9]|$)' "$tmp/$nombre.traza" | grep -E '\bW\b' | grep -oE '0x0[0-9A-F]' | tr '\n' ' ')
  [[ $datos == *0x02*0x01* ]] || { cat "$tmp/$nombre.out" "$tmp/$nombre.traza"; falla "$nombre: the board got no motor writes"; }
}
[ -x "$cliente" ] && en_su_tablero pkg-config "$cliente"

# The same client through the installed CMake package, with no prefix given.
mkdir -p "$tmp/cmake_cliente"
cp "$fuente/examples/motor.c" "$tmp/cmake_cliente/"
cat >"$tmp/cmake_cliente/CMakeLists.txt" <<'FIN'
cmake_minimum_required(VERSION 3.16)
project(cliente C)
find_package(primitivas_talda 1.0 REQUIRED)
add_executable(motor_cmake motor.c)
target_link_libraries(motor_cmake PRIVATE primitivas_talda::primitivas_talda)
FIN
if cmake -S "$tmp/cmake_cliente" -B "$tmp/cmake_cliente/b" >"$tmp/cmake.log" 2>&1 &&
    cmake --build "$tmp/cmake_cliente/b" >>"$tmp/cmake.log" 2>&1; then
  en_su_tablero find_package "$tmp/cmake_cliente/b/motor_cmake"
else
  cat "$tmp/cmake.log"; falla "find_package(primitivas_talda) on the installed package"
fi

# The Python example, by the library's bare name as the system's loader finds it.
if command -v python3 >/dev/null; then
  en_su_tablero python python3 "$fuente/examples/motor.py"
  # The package's Python package, from apt alone (no checkout, no PYTHONPATH), in Debian's
  # python3 (another one on PATH, pyenv say, has its own folders), as root
  # (which leaves byte-code beside it: prerm removes it), on a board file of its own.
  (cd "$tmp" && env -u PYTHONPATH -u PRIMITIVAS_TALDA_LIB IO_SIM_FILE="$tmp/tablero-paquete" /usr/bin/python3 -c \
    'import primitivas_talda as pt; p = pt.Placa(); p.motor(1).derecha(); print(p.salidas, pt.ruta_biblioteca())') \
    >"$tmp/paquete_python.out" 2>&1
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
  grep -qx "2 /usr/lib/$multiarch/libprimitivas_talda.so.1" "$tmp/paquete_python.out" ||
    { cat "$tmp/paquete_python.out"; falla "import primitivas_talda after apt install"; }
fi

# 6. The man pages, found by name and rendered without warnings.
for pagina in ruzi Ruzi tablero panel_tablero comprobar_placa corregir "3 primitivas_talda"; do
  # shellcheck disable=SC2086
  MANWIDTH=80 man --warnings $pagina >/dev/null 2>"$tmp/man.err" && [ ! -s "$tmp/man.err" ] ||
    { cat "$tmp/man.err"; falla "man $pagina"; }
done

# 7. The desktop entries: valid, their programs on PATH, their icons installed.
for entrada in ruzi panel_tablero; do
  archivo=/usr/share/applications/$entrada.desktop
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$archivo" || falla "$archivo does not validate"
  fi
  programa=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$archivo")
  command -v "$programa" >/dev/null || falla "$archivo: Exec $programa is not on PATH"
  icono=$(sed -n 's/^Icon=//p' "$archivo")
  [ -f "/usr/share/icons/hicolor/48x48/apps/$icono.png" ] || falla "$archivo: no icon $icono"
done

# 8. Purge: no file of the package is left, and nothing of it is installed.
apt-get -o DPkg::Lock::Timeout=120 purge -y -qq ruzi >"$tmp/purga.log" 2>&1 || { cat "$tmp/purga.log"; falla "apt-get purge"; }
instalado=0
while IFS= read -r ruta; do
  [ -d "$ruta" ] && [ ! -L "$ruta" ] && continue  # shared folders such as /usr/bin stay
  [ -e "$ruta" ] || [ -L "$ruta" ] && falla "left after purge: $ruta"
done <"$tmp/lista"
for d in /usr/lib/*/ruzi /usr/share/ruzi /usr/lib/python3/dist-packages/primitivas_talda; do
  [ -e "$d" ] && falla "left after purge: $d"
done
dpkg-query -W -f='${Status}' ruzi 2>/dev/null | grep -q 'installed' && falla "ruzi still installed"
[ $grupo_antes = 0 ] && getent group ruzi >/dev/null && falla "the group ruzi is left after purge"
[ $fallos = 0 ] || exit 1
echo "package $(basename "$deb"): installed, used and purged"
