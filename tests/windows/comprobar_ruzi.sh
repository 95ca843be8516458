#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ruzi.exe as a file: a GUI-subsystem program with no MinGW runtime DLL, carrying its
# manifest as resource 24/1/1033 with the fields it must have (read back under Wine with
# the loader's own resource lookup).
#   comprobar_ruzi.sh OBJDUMP Ruzi.exe manifiesto.exe
set -uo pipefail
objdump=$1 ruzi=$2 lector=$3
aqui=$(cd "$(dirname "$0")" && pwd)
fallos=0
falla() { echo "FALLO: $*"; fallos=$((fallos + 1)); }

volcado=$("$objdump" -p "$ruzi" | tr -d '\r')
grep -qE '^Subsystem[[:space:]]+0*2[[:space:]]+\(Windows GUI\)' <<<"$volcado" || falla "not a GUI-subsystem program"
importadas=$(grep 'DLL Name:' <<<"$volcado" | awk '{print $3}' | tr '\n' ' ')
grep -qiE 'libgcc|libstdc|winpthread|SDL' <<<"$importadas" && falla "imports a runtime or SDL DLL: $importadas"
grep -qi 'primitivas_talda' <<<"$importadas" && falla "Ruzi must not load primitivas_talda: $importadas"
echo "Ruzi.exe imports: $importadas"

salida=$("$aqui/wine_ejecutar.sh" "$lector" "$ruzi")
rc=$?
[ $rc = 0 ] || falla "no manifest resource 24/1/1033 (rc $rc): $salida"
recursos=$(grep '^recurso ' <<<"$salida")
[ "$recursos" = "recurso 24 1 1033" ] || falla "manifest resources: '$recursos', expected exactly 24/1/1033"
manifiesto=$(sed '1,/^---$/d' <<<"$salida")

python3 - "$manifiesto" <<'PY' || fallos=$((fallos + 1))
import sys
import xml.etree.ElementTree as ET
ns = {"a": "urn:schemas-microsoft-com:asm.v1"}
raiz = ET.fromstring(sys.argv[1].encode("utf-8"))
fallos = []
def ver(cond, que):
    if not cond:
        fallos.append(que)
ver(raiz.tag == "{urn:schemas-microsoft-com:asm.v1}assembly", "root is asm.v1 assembly")
ver(raiz.get("manifestVersion") == "1.0", "manifestVersion 1.0")
desc = raiz.find("a:description", ns)
ver(desc is not None and desc.text == "Ruzi", "description Ruzi")
ident = raiz.find("a:assemblyIdentity", ns)
ver(ident is not None, "own assemblyIdentity")
if ident is not None:
    ver(ident.get("version") == "1.0.0.0", "own version 1.0.0.0")
    ver(ident.get("processorArchitecture") == "x86", "own processorArchitecture x86")
    ver(ident.get("type") == "win32", "own type win32")
    ver(bool(ident.get("name")), "own name present")
deps = raiz.findall("a:dependency/a:dependentAssembly/a:assemblyIdentity", ns)
ver(len(deps) == 1, "exactly one dependency")
esperado = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "x86", "publicKeyToken": "6595b64144ccf1df", "language": "*"}
if deps:
    for k, v in esperado.items():
        ver(deps[0].get(k) == v, "dependency %s=%s (found %r)" % (k, v, deps[0].get(k)))
for f in fallos:
    print("FALLO: manifest:", f)
if not fallos:
    print("manifest: description, identity 1.0.0.0 x86 win32, Common-Controls 6.0.0.0 dependency")
sys.exit(1 if fallos else 0)
PY
exit $((fallos > 0))
