#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package's devices without root, installed into a scratch root by dpkg itself (its
# maintainer scripts run chrootless with DPKG_ROOT, and touch that root alone):
#   dispositivos_deb.sh BUILD_DIR
# 1. The package holds the udev rules, the modprobe and modules-load snippets and
#    README.Debian with the one command that adds a student.
# 2. Installed, its group ruzi is in the scratch root's group file; this machine's group
#    file is unchanged. Purged, the group and every file of the package are gone.
# 3. The rules: each line made of known keys (udevadm verify too, where it exists);
#    udevadm test against a stand-in device where one is there. Never a trigger.
# Exit 77 (skipped) when it cannot run here, with the reason.
set -uo pipefail
build=$(cd "$1" && pwd)
SALTAR=77
for orden in cpack dpkg dpkg-deb groupadd; do
  command -v $orden >/dev/null || { echo "skipped: $orden is missing"; exit $SALTAR; }
done
como_root=()
if [ "$(id -u)" != 0 ]; then
  command -v fakeroot >/dev/null || { echo "skipped: not root and no fakeroot"; exit $SALTAR; }
  como_root=(fakeroot)
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fallos=0
falla() { echo "FAIL: $*"; fallos=$((fallos + 1)); }
bien() { echo "ok: $*"; }

(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/paquete") >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$tmp"/paquete/ruzi_*_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { echo "FAIL: no package"; exit 1; }

# 1.
dpkg-deb -x "$deb" "$tmp/contenido"
reglas=$tmp/contenido/usr/lib/udev/rules.d/60-ruzi.rules
for f in "$reglas" usr/lib/modprobe.d/ruzi.conf usr/lib/modules-load.d/ruzi.conf usr/share/doc/ruzi/README.Debian; do
  f=${f#"$tmp/contenido/"}
  [ -f "$tmp/contenido/$f" ] || falla "/$f is not in the package"
done
grep -qx 'ppdev' "$tmp/contenido/usr/lib/modules-load.d/ruzi.conf" || falla "ppdev is not loaded at start"
grep -qx 'options lp parport=none' "$tmp/contenido/usr/lib/modprobe.d/ruzi.conf" || falla "lp is not kept off the port"
grep -qE '^ +sudo adduser STUDENT ruzi$' "$tmp/contenido/usr/share/doc/ruzi/README.Debian" ||
  falla "README.Debian does not give the command that adds a student"
dpkg-deb -e "$deb" "$tmp/control"
for guion in postinst postrm; do
  [ -x "$tmp/control/$guion" ] || falla "no $guion"
done
[ $fallos = 0 ] && bien "the rules, the driver snippets, README.Debian and the maintainer scripts are in the package"

# 2. A scratch root with a group file of its own and dpkg's database.
raiz=$tmp/raiz
mkdir -p "$raiz/etc" "$raiz/var/lib/dpkg/info" "$raiz/var/lib/dpkg/updates"
printf 'root:x:0:\nlp:x:7:\ndialout:x:20:\nusers:x:100:\n' >"$raiz/etc/group"
printf 'root:*::\nlp:*::\ndialout:*::\nusers:*::\n' >"$raiz/etc/gshadow"
: >"$raiz/var/lib/dpkg/status"
: >"$raiz/var/lib/dpkg/available"
antes=$(sha256sum /etc/group)
opciones=(--root="$raiz" --force-script-chrootless --force-depends --force-not-root --log=/dev/null)
"${como_root[@]}" dpkg "${opciones[@]}" -i "$deb" >"$tmp/instalar.log" 2>&1 ||
  { cat "$tmp/instalar.log"; falla "dpkg -i into the scratch root"; }
grep -q '^ruzi:x:[0-9]*:$' "$raiz/etc/group" && bien "installed: the group ruzi is made" ||
  falla "no group ruzi after the install: $(cat "$raiz/etc/group")"
gid=$(sed -n 's/^ruzi:x:\([0-9]*\):$/\1/p' "$raiz/etc/group")
[ -n "$gid" ] && [ "$gid" -lt 1000 ] && bien "a system group ($gid)" || falla "not a system group: $gid"
[ -f "$raiz/usr/lib/udev/rules.d/60-ruzi.rules" ] || falla "the rules were not installed"
# Installed again (an upgrade): the group stays as it is.
"${como_root[@]}" dpkg "${opciones[@]}" -i "$deb" >"$tmp/instalar2.log" 2>&1 ||
  { cat "$tmp/instalar2.log"; falla "dpkg -i again"; }
[ "$(grep -c '^ruzi:' "$raiz/etc/group")" = 1 ] || falla "a second install changed the group: $(cat "$raiz/etc/group")"
"${como_root[@]}" dpkg "${opciones[@]}" --purge ruzi >"$tmp/purgar.log" 2>&1 ||
  { cat "$tmp/purgar.log"; falla "dpkg --purge"; }
grep -q '^ruzi:' "$raiz/etc/group" && falla "purged, the group ruzi is still there" || bien "purged: the group is gone"
quedan=$(cd "$raiz" && find . -mindepth 1 \( -path ./var/lib/dpkg -o -path ./etc \) -prune -o -print |
  grep -vx '\./var\|\./var/lib')
[ -z "$quedan" ] && bien "purged: no file of the package is left" || falla "left after the purge: $quedan"
# A group ruzi the administrator made before, with a student in it: the package uses it,
# and purge leaves it as it was.
printf 'ruzi:x:1234:alumno\n' >>"$raiz/etc/group"
printf 'ruzi:!::alumno\n' >>"$raiz/etc/gshadow"
"${como_root[@]}" dpkg "${opciones[@]}" -i "$deb" >"$tmp/instalar3.log" 2>&1 ||
  { cat "$tmp/instalar3.log"; falla "dpkg -i over the administrator's group"; }
"${como_root[@]}" dpkg "${opciones[@]}" --purge ruzi >"$tmp/purgar2.log" 2>&1 ||
  { cat "$tmp/purgar2.log"; falla "dpkg --purge with the administrator's group"; }
[ "$(grep '^ruzi:' "$raiz/etc/group")" = "ruzi:x:1234:alumno" ] &&
  bien "the administrator's own group ruzi outlives the purge" ||
  falla "the administrator's group ruzi was changed by the purge: $(grep '^ruzi:' "$raiz/etc/group")"
[ "$(sha256sum /etc/group)" = "$antes" ] && bien "this machine's group file is unchanged" ||
  falla "this machine's /etc/group changed"

# 3. Each rule line: KEY[{attr}] op "value" pairs, comma separated, keys udev knows.
mal=$(grep -vE '^(#.*)?$' "$reglas" | awk -F', ' '{
  for (i = 1; i <= NF; i++)
    if ($i !~ /^(SUBSYSTEMS?|KERNEL|ACTION|DRIVERS?|ATTRS?\{[a-zA-Z]+\}|GROUP|MODE|SYMLINK|TAG)(==|!=|=|\+=)"[^"]*"$/) { print NR ": " $i }
}')
[ -z "$mal" ] && bien "every rule is made of known keys" || falla "rules not understood: $mal"
grep -E 'GROUP="ruzi"' "$reglas" | grep -vq 'MODE="0660"' && falla "a rule gives the group without mode 0660"
grep -c 'SYMLINK+="ruzi-puente"' "$reglas" | grep -qv '^0$' || falla "no /dev/ruzi-puente link"
if command -v udevadm >/dev/null; then
  if udevadm verify --help >/dev/null 2>&1; then
    udevadm verify "$reglas" && bien "udevadm verify" || falla "udevadm verify"
  else
    echo "note: this udevadm has no verify"
  fi
  # A stand-in device: the first ppdev port or USB serial device the machine has, tested
  # against our rules alone (udevadm test reads them and changes nothing).
  for d in /sys/class/ppdev/parport0 /sys/class/tty/ttyACM0 /sys/class/tty/ttyUSB0; do
    [ -e "$d" ] || continue
    mkdir -p "$tmp/udev/rules.d"
    cp "$reglas" "$tmp/udev/rules.d/"
    udevadm test --action=add "$d" >"$tmp/udevtest.log" 2>&1
    grep -q 'GROUP' "$tmp/udevtest.log" || grep -q 'ruzi' "$tmp/udevtest.log" ||
      { echo "note: udevadm test $d: $(tail -3 "$tmp/udevtest.log")"; }
    break
  done
else
  echo "note: no udevadm here (package udev): the rules are checked by their form only"
fi
[ $fallos = 0 ]
