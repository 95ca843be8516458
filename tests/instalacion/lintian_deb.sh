#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package under lintian's default checks: no error and no warning, and of the
# informational tags only those kept on purpose:
#   ldconfig-escape    libprimitivas_talda.so.1 in libdir is a link into the private folder
#                      where libio.so lies beside it (a name as generic as libio.so must
#                      stay out of the shared libdir; docs/instalar.md, "Where libio.so goes");
#   spare-manual-page  Ruzi(1): the program's own name (it lies in the private folder and is
#                      started by the launcher ruzi, whose page it is).
# Also what the package must hold: the libraries in the multiarch folder, compressed man
# pages (corregir's too), the Python package with its plugin's entry point, and a copyright
# file in Debian's machine-readable format with our licence (LICENSE's, word for word) and
# the notice of each library compiled into what it ships.
#   lintian_deb.sh BUILD_DIR SOURCE_DIR [RED FIRMWARE CORREGIR]
# Each ON when that part is built (RUZI_<PART>_ACTIVA): the network part links OpenSSL
# into tablero; the firmware part installs ruzi-grabar-puente and the firmware; the
# checker its launcher.
set -uo pipefail
build=$(cd "$1" && pwd) fuente=$(cd "$2" && pwd) red=${3:-OFF} firmware=${4:-OFF} corregir=${5:-OFF}
SALTAR=77
for orden in cpack lintian dpkg-deb dpkg-architecture; do
  command -v $orden >/dev/null || { echo "skipped: $orden is missing (scripts/preparar.sh linux)"; exit $SALTAR; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/paquete") >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$tmp"/paquete/ruzi_*_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { cat "$tmp/cpack.log"; echo "FAIL: no package"; exit 1; }
fallos=0
falla() { echo "FAIL: $*"; fallos=$((fallos + 1)); }

lintian -L +info --tag-display-limit 0 --no-cfg "$deb" >"$tmp/lintian.txt" 2>"$tmp/lintian.err"
estado=$?
[ $estado -le 2 ] || { cat "$tmp/lintian.err"; falla "lintian did not run (status $estado)"; }
grep -E '^[EW]: ' "$tmp/lintian.txt" && falla "lintian errors or warnings (above)"
grep -E '^I: ' "$tmp/lintian.txt" | grep -vE '^I: ruzi: (ldconfig-escape|spare-manual-page) ' &&
  falla "informational tags not kept on purpose (above)"

# What the tools call at run time is named, not left to chance.
campos=("Recommends:bubblewrap" "Recommends:gcc | c-compiler" "Recommends:pkg-config"
  "Recommends:python3-pytest" "Suggests:avrdude" "Suggests:xdotool")
[ "$red" = ON ] && campos+=("Depends:libssl3")
for campo in "${campos[@]}"; do
  dpkg-deb -f "$deb" "${campo%%:*}" | tr ',' '\n' | sed 's/^ *//; s/ *(.*//' | grep -qxF "${campo#*:}" ||
    falla "${campo%%:*} does not name ${campo#*:}: $(dpkg-deb -f "$deb" "${campo%%:*}")"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/lista"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in /usr/lib/$multiarch/libprimitivas_talda.so.1 /usr/lib/$multiarch/ruzi/libio.so \
    /usr/lib/$multiarch/pkgconfig/primitivas_talda.pc /usr/share/man/man1/corregir.1.gz \
    /usr/share/man/man1/tablero.1.gz /usr/share/man/man3/primitivas_talda.3.gz \
    /usr/share/doc/ruzi/copyright /usr/share/doc/ruzi/changelog.gz /usr/share/man/man5/tablero.conf.5.gz \
    /usr/share/man/man1/ruzi-grabar-puente.1.gz \
    ${firmware/#ON//usr/bin/ruzi-grabar-puente /usr/libexec/ruzi/convencion.sh /usr/share/ruzi/puente/puente.hex} \
    ${corregir/#ON//usr/libexec/ruzi/corregir-arranque} \
    /usr/lib/python3/dist-packages/primitivas_talda/__init__.py \
    /usr/lib/python3/dist-packages/primitivas_talda/pytest_plugin.py \
    /usr/lib/python3/dist-packages/primitivas_talda-1.0.0.dist-info/entry_points.txt; do
  [ "$f" = OFF ] && continue  # a part not built
  grep -qxF "$f" "$tmp/lista" || falla "$f is not in the package"
done
# The TLS transport libio.so loads from beside itself, where the build made it.
if [ -e "$build/bin/libio_tls.so" ]; then
  grep -qxF "/usr/lib/$multiarch/ruzi/libio_tls.so" "$tmp/lista" || falla "libio_tls.so is not beside libio.so in the package"
fi
grep -E '^/usr/share/man/.*\.[1-9]$' "$tmp/lista" && falla "uncompressed manual pages (above)"
# The reference on a lab PC: every page of docs/.
for pagina in "$(dirname "$0")"/../../docs/*.md; do
  grep -qxF "/usr/share/doc/ruzi/$(basename "$pagina")" "$tmp/lista" || falla "docs/$(basename "$pagina") is not in /usr/share/doc/ruzi"
done
grep -E '__pycache__|\.so[.0-9]*$' "$tmp/lista" | grep 'python3' && falla "byte-code or libraries in the Python package (above)"
# The copyright file, paragraph by paragraph (DEP-5): a header naming the format, then
# Files paragraphs, each with its Copyright and a License whose text follows its name.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/ruzi/copyright >"$tmp/copyright" ||
  falla "no copyright file to read"
awk -v RS= '
  NR == 1 { if ($0 !~ /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/\n/)
              print "header: no Format line"; next }
  $0 !~ /^Files: / { print "paragraph " NR ": not a Files paragraph"; next }
  $0 !~ /\nCopyright: [^\n]/ { print "paragraph " NR ": no Copyright" }
  $0 !~ /\nLicense: [^\n]+\n [^\n]/ { print "paragraph " NR ": no License with its text" }
  /\n[^ \n][^:\n]*(\n|$)/ { print "paragraph " NR ": a line that is neither a field nor its continuation" }
' "$tmp/copyright" >"$tmp/dep5.txt"
[ -s "$tmp/dep5.txt" ] && { cat "$tmp/dep5.txt"; falla "the copyright file is not in Debian's machine-readable format"; }
# parrafo FILES: the Files paragraph of those files.
parrafo() { awk -v RS= -v f="Files: $1" 'index($0, f "\n") == 1' "$tmp/copyright"; }
titular=$(sed -n 's/^Copyright (c) //p' "$fuente/LICENSE")
parrafo '*' | grep -qxF "Copyright: $titular" || falla "our paragraph (Files: *) does not name $titular"
parrafo '*' | grep -qx 'License: Expat' || falla "our paragraph is not under the MIT licence (Expat)"
diff <(sed -n '/^Permission/,$p' "$fuente/LICENSE") \
     <(parrafo '*' | sed -n '/^License:/,$p' | sed '1d; s/^ //; s/^\.$//') >"$tmp/mit.diff" ||
  { cat "$tmp/mit.diff"; falla "our licence text differs from LICENSE"; }
# aviso FILES LICENSE TEXT: the notice of a library compiled in.
aviso() {
  local p
  p=$(parrafo "$1")
  [ -n "$p" ] || { falla "no notice for $1"; return; }
  grep -qx "License: $2" <<<"$p" || falla "$1: not under $2"
  grep -qF "$3" <<<"$p" || falla "$1: the notice lacks '$3'"
}
aviso 'usr/include/CLI/*' BSD-3-clause 'University of Cincinnati'
grep -qx /usr/bin/corregir "$tmp/lista" && aviso 'usr/include/toml++/*' Expat 'Mark Gillard'
grep -qx /usr/share/ruzi/puente/puente.hex "$tmp/lista" && aviso 'usr/lib/avr/*' BSD-3-clause 'Marek Michalkiewicz'

[ $fallos = 0 ] || { cat "$tmp/lintian.txt"; exit 1; }
echo "lintian: $(basename "$deb") clean ($(grep -c '^I: ' "$tmp/lintian.txt") informational tags kept on purpose)"
