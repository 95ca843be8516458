; The Windows installer of Ruzi: Ruzi.exe with its seven pictures, io.dll (the simulated
; board), the board panel and the board tool, and primitivas_talda.dll with its header and
; import library, all in one folder; Start-menu entries for Ruzi and the panel.
;   makensis -DVERSION=1.0.0 -DENTREGA=build-windows/entrega -DSALIDA=Ruzi-1.0.0-setup.exe ruzi.nsi
; Silent: Ruzi-...-setup.exe /S /D=C:\folder (the /D= last, unquoted, spaces allowed), and
; "C:\folder\Desinstalar.exe" /S.
Unicode true
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "makensis -DVERSION=..."
!endif
!ifndef ENTREGA
  !error "makensis -DENTREGA=folder of the files to ship"
!endif
!ifndef SALIDA
  !define SALIDA "Ruzi-${VERSION}-setup.exe"
!endif

!define CLAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruzi"

Name "Ruzi ${VERSION}"
OutFile "${SALIDA}"
InstallDir "$PROGRAMFILES\Ruzi"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

!include "MUI2.nsh"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ComprobarDirectorio
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

; Every file that the installer puts in the folder; the uninstaller takes these and no other.
!macro ARCHIVOS ACCION
  !insertmacro ${ACCION} "Ruzi.exe"
  !insertmacro ${ACCION} "ruzi.bmp"
  !insertmacro ${ACCION} "gruagiro1.bmp"
  !insertmacro ${ACCION} "gruagiro2.bmp"
  !insertmacro ${ACCION} "gruacuerdaabajo.bmp"
  !insertmacro ${ACCION} "gruacuerdaarriba.bmp"
  !insertmacro ${ACCION} "gruabarradentro.bmp"
  !insertmacro ${ACCION} "gruabarrafuera.bmp"
  !insertmacro ${ACCION} "io.dll"
  !insertmacro ${ACCION} "panel_tablero.exe"
  !insertmacro ${ACCION} "tablero.exe"
  !insertmacro ${ACCION} "primitivas_talda.dll"
  !insertmacro ${ACCION} "primitivas_talda.h"
  !insertmacro ${ACCION} "libprimitivas_talda.dll.a"
!macroend
!macro PONER NOMBRE
  File "${ENTREGA}\${NOMBRE}"
!macroend
!macro QUITAR NOMBRE
  Delete "$INSTDIR\${NOMBRE}"
!macroend

; A program of ours that runs from the folder cannot be replaced (Windows keeps a running
; program's file open without write sharing); opening each one for writing finds out before
; anything is copied, so a refused install leaves the folder as it was. $0: "" or the name.
!macro EN_MARCHA UN
Function ${UN}EnMarcha
  StrCpy $0 ""
  Push "Ruzi.exe"
  Push "panel_tablero.exe"
  Push "tablero.exe"
  StrCpy $2 0
  bucle:
    IntCmp $2 3 fin
    Pop $1
    IntOp $2 $2 + 1
    IfFileExists "$INSTDIR\$1" 0 bucle
    ClearErrors
    FileOpen $3 "$INSTDIR\$1" a
    IfErrors 0 cerrar
      StrCmp $0 "" 0 bucle
      StrCpy $0 $1
      Goto bucle
    cerrar:
    FileClose $3
    Goto bucle
  fin:
FunctionEnd
!macroend
!insertmacro EN_MARCHA ""
!insertmacro EN_MARCHA "un."

Function ComprobarDirectorio
  Call EnMarcha
  StrCmp $0 "" +3
    MessageBox MB_OK|MB_ICONSTOP "$0 está en marcha en $INSTDIR. Ciérrelo y pulse Instalar de nuevo."
    Abort
FunctionEnd

Section "Ruzi" SecRuzi
  SectionIn RO
  ; Again here: a silent install skips the pages, and a program may have started meanwhile.
  Call EnMarcha
  StrCmp $0 "" seguir
    MessageBox MB_OK|MB_ICONSTOP "$0 está en marcha en $INSTDIR: no se instala nada. Ciérrelo e instale de nuevo." /SD IDOK
    SetErrorLevel 3
    Quit
  seguir:
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  !insertmacro ARCHIVOS PONER
  WriteUninstaller "$INSTDIR\Desinstalar.exe"

  ; The working directory of a shortcut is the output path at the time it is made: Ruzi
  ; reads its pictures from there.
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\Ruzi"
  CreateShortcut "$SMPROGRAMS\Ruzi\Ruzi.lnk" "$INSTDIR\Ruzi.exe" "" "$INSTDIR\Ruzi.exe" 0
  CreateShortcut "$SMPROGRAMS\Ruzi\Panel del tablero.lnk" "$INSTDIR\panel_tablero.exe" "" "$INSTDIR\panel_tablero.exe" 0
  CreateShortcut "$SMPROGRAMS\Ruzi\Desinstalar Ruzi.lnk" "$INSTDIR\Desinstalar.exe"

  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "DisplayName" "Ruzi ${VERSION}"
  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\Desinstalar.exe"'
  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\Desinstalar.exe" /S'
  WriteRegDWORD HKLM "${CLAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKLM "${CLAVE_DESINSTALAR}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Call un.EnMarcha
  StrCmp $0 "" seguir
    MessageBox MB_OK|MB_ICONSTOP "$0 está en marcha en $INSTDIR: no se desinstala nada. Ciérrelo y desinstale de nuevo." /SD IDOK
    SetErrorLevel 3
    Quit
  seguir:
  SetShellVarContext all
  Delete "$SMPROGRAMS\Ruzi\Ruzi.lnk"
  Delete "$SMPROGRAMS\Ruzi\Panel del tablero.lnk"
  Delete "$SMPROGRAMS\Ruzi\Desinstalar Ruzi.lnk"
  RMDir "$SMPROGRAMS\Ruzi"
  !insertmacro ARCHIVOS QUITAR
  Delete "$INSTDIR\Desinstalar.exe"
  ; Only our own files go: a file the user left in the folder keeps the folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${CLAVE_DESINSTALAR}"
SectionEnd
