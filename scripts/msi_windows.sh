#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The MSI package of Ruzi, beside the NSIS installer, for Group Policy and deployment
# tools, made on Linux with msitools' wixl from the same file list (installer/ruzi.nsi's
# ARCHIVOS) and the same files (ENTREGA). Per machine, into Program Files\Ruzi (INSTALLDIR=
# changes it), the five Start-menu entries, the uninstall entry; TABLERO=COM3 sets the
# machine's board setting (HKLM\Software\Ruzi, Tablero; kept across upgrades when not given
# again); a newer version replaces an older one (same upgrade code), an older one is
# refused; while a program has a file of the folder loaded it refuses (1603) and names
# them in the log and %TEMP%\Ruzi-en-uso.txt (the custom action in accion_msi.dll).
# The licence and the notices come with the list (LICENSE.txt, THIRD-PARTY-NOTICES.txt).
#   scripts/msi_windows.sh VERSION ENTREGA AYUDANTES ICONO SALIDA.msi
#   scripts/msi_windows.sh -h|--help, -V|--version
# AYUDANTES holds accion_msi.dll (build-windows/instalador); ICONO is ruzi.ico.
set -euo pipefail
. "$(dirname "$0")/convencion.sh"
for opcion in "$@"; do case $opcion in -*) convencion_comun "$opcion" || convencion_desconocida "$opcion" ;; esac; done
[ $# = 5 ] || { echo "usage: msi_windows.sh VERSION ENTREGA AYUDANTES ICONO SALIDA.msi" >&2; exit 2; }
version=$1 entrega=$(cd "$2" && pwd) ayudantes=$(cd "$3" && pwd) icono=$(cd "$(dirname "$4")" && pwd)/$(basename "$4") salida=$5
raiz=$(cd "$(dirname "$0")/.." && pwd)
command -v wixl >/dev/null || { echo "msi_windows.sh: no wixl (package msitools: scripts/preparar.sh windows)" >&2; exit 1; }

# The one upgrade code of every version: Windows Installer tells versions of one product by
# it, and the NSIS installer finds an MSI install by it (installer/ruzi.nsi, CODIGO_MEJORA).
codigo_mejora=$(sed -n 's/^!define CODIGO_MEJORA "{\(.*\)}"$/\1/p' "$raiz/installer/ruzi.nsi")
[ -n "$codigo_mejora" ] || { echo "msi_windows.sh: no CODIGO_MEJORA in installer/ruzi.nsi" >&2; exit 1; }
# Component GUIDs stay the same from version to version, made from the file's name.
guid() { python3 -c 'import sys, uuid; print(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2]))' "$codigo_mejora" "$1"; }
xml() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' <<<"$1"; }

archivos=$(sed -n '/^!macro ARCHIVOS/,/^!macroend/ s/^ *!insertmacro \${ACCION} "\([^"]*\)".*/\1/p' "$raiz/installer/ruzi.nsi")
[ -n "$archivos" ] || { echo "msi_windows.sh: no file list in installer/ruzi.nsi" >&2; exit 1; }
obra=$(mktemp -d)
trap 'rm -rf "$obra"' EXIT
# wixl takes sources by paths relative to where it runs: the folders are linked in here.
ln -s "$entrega" "$obra/entrega"
ln -s "$ayudantes/accion_msi.dll" "$obra/accion_msi.dll"
ln -s "$icono" "$obra/ruzi.ico"

componentes="" referencias=""
n=0
while read -r f; do
  [ -f "$entrega/$f" ] || { echo "msi_windows.sh: $entrega/$f is missing" >&2; exit 1; }
  n=$((n + 1))
  componentes+="          <Component Id=\"c$n\" Guid=\"$(guid "$f")\">
            <File Id=\"f$n\" Name=\"$(xml "$f")\" Source=\"$(xml "entrega/$f")\" KeyPath=\"yes\"/>
          </Component>
"
  referencias+="      <ComponentRef Id=\"c$n\"/>
"
done <<<"$archivos"

cat >"$obra/ruzi.wxs" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Ruzi $version" Language="3082" Codepage="1252" Version="$version"
           Manufacturer="Ruzi" UpgradeCode="$codigo_mejora">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine" Languages="3082"
             Description="Ruzi $version" Comments="Ruzi, the crane program, with the board panel, the board tool and primitivas_talda.dll"/>
    <MajorUpgrade DowngradeErrorMessage="Ya hay instalada una versión más nueva de Ruzi. / A newer version of Ruzi is installed already."/>
    <Media Id="1" Cabinet="ruzi.cab" EmbedCab="yes"/>
    <Icon Id="ruzi.ico" SourceFile="ruzi.ico"/>
    <Property Id="ARPPRODUCTICON" Value="ruzi.ico"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Property Id="ARPNOREPAIR" Value="1"/>
    <Property Id="ARPCONTACT" Value="Ruzi"/>
    <!-- The board setting there is, kept when TABLERO= is not given again. -->
    <Property Id="TABLERO_ANTERIOR">
      <RegistrySearch Id="BuscarTablero" Root="HKLM" Key="Software\\Ruzi" Name="Tablero" Type="raw"/>
    </Property>
    <!-- An install by the NSIS installer (its uninstall entry, for all users or this one):
         one copy of Ruzi on a machine, refused by MirarNsis as the NSIS installer refuses an
         MSI's. -->
    <Property Id="RUZI_NSIS_TODOS">
      <RegistrySearch Id="BuscarNsisTodos" Root="HKLM" Key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ruzi" Name="InstallLocation" Type="raw"/>
    </Property>
    <Property Id="RUZI_NSIS_USUARIO">
      <RegistrySearch Id="BuscarNsisUsuario" Root="HKCU" Key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ruzi" Name="InstallLocation" Type="raw"/>
    </Property>
    <CustomAction Id="RecordarTablero" Property="TABLERO" Value="[TABLERO_ANTERIOR]"/>
    <CustomAction Id="PonerUbicacion" Property="ARPINSTALLLOCATION" Value="[INSTALLDIR]"/>
    <Binary Id="AccionMsi" SourceFile="accion_msi.dll"/>
    <CustomAction Id="MirarValores" BinaryKey="AccionMsi" DllEntry="MirarValores" Execute="immediate" Return="check"/>
    <CustomAction Id="MirarNsis" BinaryKey="AccionMsi" DllEntry="MirarNsis" Execute="immediate" Return="check"/>
    <CustomAction Id="MirarEnUso" BinaryKey="AccionMsi" DllEntry="MirarEnUso" Execute="immediate" Return="check"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Ruzi">
$componentes          <Component Id="ajuste" Guid="$(guid "ajuste del tablero")">
            <RegistryValue Root="HKLM" Key="Software\\Ruzi" Name="Tablero" Type="string" Value="[TABLERO]" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder">
        <Directory Id="MenuRuzi" Name="Ruzi">
          <Component Id="accesos" Guid="$(guid "accesos")">
            <Shortcut Id="aRuzi" Name="Ruzi" Target="[INSTALLDIR]Ruzi.exe" WorkingDirectory="INSTALLDIR"/>
            <Shortcut Id="aPanel" Name="Panel del tablero" Target="[INSTALLDIR]panel_tablero.exe" WorkingDirectory="INSTALLDIR"/>
            <Shortcut Id="aLeame" Name="Léame" Target="[INSTALLDIR]LEEME.txt" WorkingDirectory="INSTALLDIR"/>
            <Shortcut Id="aConsola" Name="Consola de Ruzi" Target="[SystemFolder]cmd.exe"
                      Arguments="/k &quot;tablero.exe --help&quot;" WorkingDirectory="INSTALLDIR"/>
            <Shortcut Id="aDesinstalar" Name="Desinstalar Ruzi" Target="[SystemFolder]msiexec.exe"
                      Arguments="/x [ProductCode]"/>
            <RemoveFolder Id="QuitarMenu" On="uninstall"/>
            <RegistryValue Root="HKLM" Key="Software\\Ruzi" Name="Accesos" Type="integer" Value="1" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <InstallExecuteSequence>
      <Custom Action="MirarValores" Sequence="45">NOT Installed</Custom>
      <Custom Action="RecordarTablero" Sequence="51">NOT TABLERO AND TABLERO_ANTERIOR</Custom>
      <Custom Action="MirarNsis" Sequence="52">NOT Installed</Custom>
      <Custom Action="MirarEnUso" Sequence="1390"></Custom>
      <Custom Action="PonerUbicacion" Sequence="1391"></Custom>
    </InstallExecuteSequence>
    <Feature Id="Ruzi" Level="1" Title="Ruzi">
$referencias      <ComponentRef Id="ajuste"/>
      <ComponentRef Id="accesos"/>
    </Feature>
  </Product>
</Wix>
EOF
case $salida in /*) ;; *) salida=$(pwd)/$salida ;; esac
(cd "$obra" && wixl -a x86 -o "$salida" ruzi.wxs) 2>"$obra/wixl.log" || { cat "$obra/wixl.log" >&2; exit 1; }
# wixl says what it does not know on standard error and goes on: that is a failure here.
if grep -q 'WARNING\|CRITICAL\|ERROR' "$obra/wixl.log"; then cat "$obra/wixl.log" >&2; rm -f "$salida"; exit 1; fi
