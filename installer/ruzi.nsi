; The Windows installer of Ruzi: Ruzi.exe with its seven pictures, io.dll (the simulated
; board), the board panel and the board tool, primitivas_talda.dll with its header and
; import library, the readme, the licence (LICENSE.txt, shown on a page of its own) and
; the notices of the code of others built in (THIRD-PARTY-NOTICES.txt), all in one folder;
; Start-menu entries for Ruzi, the panel, the readme, a console in the folder and the
; uninstaller. In Spanish or English.
;   makensis -DVERSION=1.0.0 -DCOPYRIGHT="Copyright (c) ..." -DENTREGA=build-windows/entrega
;            -DAYUDANTES=build-windows/instalador
;            [-DICONO=ruzi.ico] [-DIMAGEN=bienvenida.bmp] -DSALIDA=Ruzi-1.0.0-setup.exe ruzi.nsi
; AYUDANTES holds our en_uso.exe (which processes have a file of the folder loaded or hold
; one open), valores.exe (whether the folder and the board given can be used) and
; Desinstalar.exe (runs this uninstaller in place and returns its exit code).
; Silent: Ruzi-...-setup.exe /S [/CurrentUser] [/TABLERO=COM3] /D=C:\folder (the /D= last,
; unquoted, spaces allowed), and "C:\folder\Desinstalar.exe" /S. /TABLERO= sets the
; machine's board setting (HKLM\Software\Ruzi, Tablero; for all users only; quoted whole
; or not). Exit codes, silent or not: 0 done, 1 cancelled, 2 stopped by an error (a file
; that could not be copied or deleted), 3 refused because a running program has a file of
; the folder loaded or holds one open (nothing changed), 4 refused because Ruzi is
; installed elsewhere, for other users, for this user only (to an install for all users)
; or from its MSI package (nothing changed), 5 refused because a value of the command line
; cannot be used as given: a quoted or empty /D= (which NSIS would pass over and install
; elsewhere), a folder that is not a full path, names a file or a device, has a name
; ending in a dot or a space or a character Windows forbids, lies on a drive that is not
; there; a /TABLERO= that is no board io.dll drives, or for one user (nothing changed);
; 6 (the uninstaller) refused because its folder is not where Ruzi is recorded as
; installed (nothing deleted). Every refusal leaves its code and reason in
; %TEMP%\Ruzi-rechazo.txt.
Unicode true
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "makensis -DVERSION=..."
!endif
!ifndef COPYRIGHT
  !error "makensis -DCOPYRIGHT=... (the version resources' LegalCopyright)"
!endif
!ifndef ENTREGA
  !error "makensis -DENTREGA=folder of the files to ship"
!endif
!ifndef AYUDANTES
  !error "makensis -DAYUDANTES=folder of en_uso.exe and Desinstalar.exe"
!endif
!ifndef SALIDA
  !define SALIDA "Ruzi-${VERSION}-setup.exe"
!endif

!define CLAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruzi"
!define EDITOR "Ruzi"
!define CODIGO_EN_USO 3
!define CODIGO_OTRA 4
!define CODIGO_VALOR 5
!define CODIGO_NO_INSTALADO 6
; The MSI package's upgrade code (scripts/msi_windows.sh reads it here): an install from it
; is found by it.
!define CODIGO_MEJORA "{6F1C9A3E-2D47-4B8E-9C15-7A0E4D2B9F61}"
!define CLAVE_AJUSTE "Software\Ruzi"

Name "Ruzi ${VERSION}"
OutFile "${SALIDA}"
; No InstallDir: $INSTDIR is empty unless /D= gave it, and .onInit chooses.
RequestExecutionLevel highest
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written stops the install (exit 2) instead of being passed over,
; which would leave two versions mixed.
AllowSkipFiles off
BrandingText "Ruzi ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Ruzi"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Ruzi ${VERSION} installer"
VIAddVersionKey /LANG=0 "CompanyName" "${EDITOR}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"

!ifdef ICONO
  !define MUI_ICON "${ICONO}"
  !define MUI_UNICON "${ICONO}"
!endif
!ifdef IMAGEN
  !define MUI_WELCOMEFINISHPAGE_BITMAP "${IMAGEN}"
  !define MUI_UNWELCOMEFINISHPAGE_BITMAP "${IMAGEN}"
!endif
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "nsDialogs.nsh"

Var Pedido        ; the folder /D= asked for, "" when none
Var EsAdmin       ; 1 when the user may install for everyone
Var Modo          ; "todos" (all users, HKLM) or "usuario" (this user, HKCU)
Var Anterior      ; the folder of the installation there is, "" when none
Var AnteriorModo
Var AnteriorQuien ; its mode, in words
Var PideUsuario   ; 1 when /CurrentUser was given
Var OpcionUsuario
Var Tablero       ; /TABLERO=, "" when not given
Var Motivo        ; why a value of the command line cannot be used
Var HayTablero    ; 1 when /TABLERO= was given (even empty)

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
; The MIT licence asks nothing of whoever uses the programs: read, then Next.
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(T_LICENCIA_PIE)"
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${ENTREGA}\LICENSE.txt"
Page custom PaginaModo PaginaModoSalir
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ComprobarDirectorio
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Ruzi.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\LEEME.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "English"

LangString T_EN_USO ${LANG_SPANISH} "Estos programas usan archivos de $INSTDIR:$\r$\n$1$\r$\nNo se ha cambiado nada. Ciérrelos y vuelva a intentarlo."
LangString T_EN_USO ${LANG_ENGLISH} "These programs use files of $INSTDIR:$\r$\n$1$\r$\nNothing was changed. Close them and try again."
LangString T_ABIERTOS ${LANG_SPANISH} "Estos archivos de $INSTDIR no se pueden reemplazar ni borrar (un programa los tiene abiertos, o son de solo lectura):$\r$\n$1$\r$\nNo se ha cambiado nada. Cierre ese programa y vuelva a intentarlo."
LangString T_ABIERTOS ${LANG_ENGLISH} "These files of $INSTDIR cannot be replaced or deleted (a program holds them open, or they are read-only):$\r$\n$1$\r$\nNothing was changed. Close that program and try again."
LangString T_SIN_MIRAR ${LANG_SPANISH} "No se pudo comprobar qué programas usan $INSTDIR; no se ha cambiado nada."
LangString T_SIN_MIRAR ${LANG_ENGLISH} "Could not find out which programs use $INSTDIR; nothing was changed."
LangString T_OTRA ${LANG_SPANISH} "Ruzi ya está instalado en $Anterior ($AnteriorQuien). Instale en esa carpeta, o desinstale aquel primero."
LangString T_OTRA ${LANG_ENGLISH} "Ruzi is installed in $Anterior already ($AnteriorQuien). Install into that folder, or uninstall that one first."
LangString T_OTRA_USUARIO ${LANG_SPANISH} "Ruzi ya está instalado solo para este usuario en $Anterior. Actualícelo con /CurrentUser, o desinstálelo antes de instalar para todos los usuarios."
LangString T_OTRA_USUARIO ${LANG_ENGLISH} "Ruzi is installed for this user only in $Anterior already. Update it with /CurrentUser, or uninstall it before installing for all users."
LangString T_OTRA_MSI ${LANG_SPANISH} "Ruzi ya está instalado con su paquete MSI ($Anterior). Actualícelo con el MSI, o desinstálelo primero (msiexec /x $Anterior)."
LangString T_OTRA_MSI ${LANG_ENGLISH} "Ruzi is installed from its MSI package ($Anterior) already. Update it with the MSI, or uninstall it first (msiexec /x $Anterior)."
LangString T_NO_INSTALADO ${LANG_SPANISH} "Ruzi no está instalado en $INSTDIR (el registro no guarda esa carpeta): no se ha borrado nada."
LangString T_NO_INSTALADO ${LANG_ENGLISH} "Ruzi is not installed in $INSTDIR (the registry records no install there): nothing was deleted."
LangString T_NO_BORRADO ${LANG_SPANISH} "No se pudo borrar un archivo de $INSTDIR."
LangString T_NO_BORRADO ${LANG_ENGLISH} "A file of $INSTDIR could not be deleted."
LangString T_VALOR ${LANG_SPANISH} "No se puede instalar así: $Motivo. No se ha cambiado nada."
LangString T_VALOR ${LANG_ENGLISH} "Cannot install as asked: $Motivo. Nothing was changed."
LangString T_D_COMILLAS ${LANG_SPANISH} "/D= va entre comillas, y así el instalador no lo lee (póngalo el último y sin comillas, aunque tenga espacios: /D=C:\Aula 3\Ruzi)"
LangString T_D_COMILLAS ${LANG_ENGLISH} "/D= is quoted, so the installer cannot read it (give it last and unquoted, spaces and all: /D=C:\Aula 3\Ruzi)"
LangString T_D_VACIA ${LANG_SPANISH} "/D= no da ninguna carpeta"
LangString T_D_VACIA ${LANG_ENGLISH} "/D= gives no folder"
LangString T_D_RESERVADA ${LANG_SPANISH} "la carpeta $Pedido lleva el nombre de un dispositivo (CON, NUL, AUX, PRN, COMn, LPTn)"
LangString T_D_RESERVADA ${LANG_ENGLISH} "the folder $Pedido names a device (CON, NUL, AUX, PRN, COMn, LPTn)"
LangString T_D_PUNTO ${LANG_SPANISH} "la carpeta $Pedido tiene un nombre que acaba en punto o en espacio, que Windows quita"
LangString T_D_PUNTO ${LANG_ENGLISH} "the folder $Pedido has a name ending in a dot or a space, which Windows drops"
LangString T_D_CARACTER ${LANG_SPANISH} "la carpeta $Pedido lleva un carácter que Windows no admite en los nombres (< > : $\" | ? * o de control)"
LangString T_D_CARACTER ${LANG_ENGLISH} "the folder $Pedido has a character Windows forbids in names (< > : $\" | ? * or a control character)"
LangString T_TABLERO_MALO ${LANG_SPANISH} "/TABLERO=$Tablero no es una placa que io.dll maneje (sim, pipe:NOMBRE, COMn, COMn,baud=N; hasta 255 caracteres)"
LangString T_TABLERO_MALO ${LANG_ENGLISH} "/TABLERO=$Tablero is no board io.dll drives (sim, pipe:NAME, COMn, COMn,baud=N; at most 255 characters)"
LangString T_D_RELATIVA ${LANG_SPANISH} "la carpeta $Pedido no es una ruta completa (C:\... o \\servidor\...)"
LangString T_D_RELATIVA ${LANG_ENGLISH} "the folder $Pedido is not a full path (C:\... or \\server\...)"
LangString T_D_ARCHIVO ${LANG_SPANISH} "$Pedido es un archivo, no una carpeta"
LangString T_D_ARCHIVO ${LANG_ENGLISH} "$Pedido is a file, not a folder"
LangString T_D_UNIDAD ${LANG_SPANISH} "la unidad de $Pedido no existe"
LangString T_D_UNIDAD ${LANG_ENGLISH} "the drive of $Pedido is not there"
LangString T_D_NO_VALE ${LANG_SPANISH} "el instalador no puede usar la carpeta $Pedido tal como se da"
LangString T_D_NO_VALE ${LANG_ENGLISH} "the installer cannot use the folder $Pedido as given"
LangString T_TABLERO_USUARIO ${LANG_SPANISH} "/TABLERO= pone la placa de toda la máquina: solo en una instalación para todos los usuarios"
LangString T_TABLERO_USUARIO ${LANG_ENGLISH} "/TABLERO= sets the board of the whole machine: only in an install for all users"
LangString T_TODOS ${LANG_SPANISH} "para todos los usuarios"
LangString T_TODOS ${LANG_ENGLISH} "for all users"
LangString T_USUARIO ${LANG_SPANISH} "para un usuario"
LangString T_USUARIO ${LANG_ENGLISH} "for one user"
LangString T_LICENCIA_PIE ${LANG_SPANISH} "Ruzi es software libre bajo la licencia MIT. Lleva también código de otros proyectos, cada uno con su licencia: THIRD-PARTY-NOTICES.txt, en la carpeta de Ruzi."
LangString T_LICENCIA_PIE ${LANG_ENGLISH} "Ruzi is free software under the MIT licence. It also carries code of other projects, each under its own licence: THIRD-PARTY-NOTICES.txt, in Ruzi's folder."
LangString T_MODO_TITULO ${LANG_SPANISH} "Para quién"
LangString T_MODO_TITULO ${LANG_ENGLISH} "For whom"
LangString T_MODO_SUB ${LANG_SPANISH} "Elija si Ruzi se instala para todos los usuarios o solo para usted."
LangString T_MODO_SUB ${LANG_ENGLISH} "Choose whether Ruzi is installed for all users or for you only."
LangString T_MODO_TODOS ${LANG_SPANISH} "Para todos los usuarios de este equipo"
LangString T_MODO_TODOS ${LANG_ENGLISH} "For all users of this computer"
LangString T_MODO_USUARIO ${LANG_SPANISH} "Solo para mí (no hace falta ser administrador)"
LangString T_MODO_USUARIO ${LANG_ENGLISH} "For me only (no administrator rights needed)"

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
  !insertmacro ${ACCION} "LEEME.txt"
  !insertmacro ${ACCION} "LICENSE.txt"
  !insertmacro ${ACCION} "THIRD-PARTY-NOTICES.txt"
!macroend
!macro PONER NOMBRE
  File "${ENTREGA}\${NOMBRE}"
!macroend
!macro QUITAR NOMBRE
  Delete "$INSTDIR\${NOMBRE}"
!macroend
!macro ARGUMENTO NOMBRE
  StrCpy $2 '$2 --archivo "${NOMBRE}"'
!macroend

; Every refusal leaves its exit code and reason in %TEMP%\Ruzi-rechazo.txt, for a silent
; run, where no box is shown. $R9: the code, $R8: the reason.
!macro DEJAR_MOTIVO UN
Function ${UN}DejarMotivo
  FileOpen $R7 "$TEMP\Ruzi-rechazo.txt" w
  FileWrite $R7 "$R9 $R8$\r$\n"
  FileClose $R7
  DetailPrint "$R8"
FunctionEnd
!macroend
!insertmacro DEJAR_MOTIVO ""
!insertmacro DEJAR_MOTIVO "un."

; Which running processes have a file of $INSTDIR loaded (their program or a DLL: a
; student's program holding primitivas_talda.dll counts), and which of our files a program
; holds open (a copy or a delete would fail on it), asked of our en_uso.exe before
; anything is copied or removed. $0: 0 none, 1 processes (named in $1), 3 files held open
; (named in $1), else it could not tell. The uninstaller and Desinstalar.exe, which run
; from the folder, do not count.
!macro EN_USO UN
Function ${UN}EnUso
  StrCpy $0 0
  StrCpy $1 ""
  IfFileExists "$INSTDIR\*.*" 0 fin
  InitPluginsDir
  File "/oname=$PLUGINSDIR\en_uso.exe" "${AYUDANTES}\en_uso.exe"
  StrCpy $2 ""
  !insertmacro ARCHIVOS ARGUMENTO
  ; The install replaces the uninstaller's two files too; the uninstall runs them.
  !if "${UN}" == ""
    StrCpy $2 '$2 --archivo Desinstalar.exe --archivo desinstalador.exe'
  !endif
  nsExec::ExecToStack '"$PLUGINSDIR\en_uso.exe" "$INSTDIR" --ignorar Desinstalar.exe --ignorar desinstalador.exe$2'
  Pop $0
  Pop $1
  fin:
FunctionEnd
; Refuses, and ends with CODIGO_EN_USO, while EnUso finds a process; the folder and the
; processes are written to %TEMP%\Ruzi-en-uso.txt.
Function ${UN}RechazarSiEnUso
  Call ${UN}EnUso
  ${If} $0 == 1
    ; Named for a silent run too, where no box is shown.
    FileOpen $3 "$TEMP\Ruzi-en-uso.txt" w
    FileWrite $3 "$INSTDIR$\r$\n$1"
    FileClose $3
    StrCpy $R9 ${CODIGO_EN_USO}
    StrCpy $R8 "$(T_EN_USO)"
    Call ${UN}DejarMotivo
    MessageBox MB_OK|MB_ICONSTOP "$(T_EN_USO)" /SD IDOK
    DetailPrint "$1"
    SetErrorLevel ${CODIGO_EN_USO}
    Quit
  ${ElseIf} $0 == 3
    FileOpen $3 "$TEMP\Ruzi-en-uso.txt" w
    FileWrite $3 "$INSTDIR$\r$\n$1"
    FileClose $3
    StrCpy $R9 ${CODIGO_EN_USO}
    StrCpy $R8 "$(T_ABIERTOS)"
    Call ${UN}DejarMotivo
    MessageBox MB_OK|MB_ICONSTOP "$(T_ABIERTOS)" /SD IDOK
    SetErrorLevel ${CODIGO_EN_USO}
    Quit
  ${ElseIf} $0 != 0
    StrCpy $R9 ${CODIGO_EN_USO}
    StrCpy $R8 "$(T_SIN_MIRAR)"
    Call ${UN}DejarMotivo
    MessageBox MB_OK|MB_ICONSTOP "$(T_SIN_MIRAR)" /SD IDOK
    SetErrorLevel ${CODIGO_EN_USO}
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro EN_USO ""
!insertmacro EN_USO "un."

; The shell folders, the registry root (SHCTX) and the default folder of the mode; the
; folder installed before always wins.
Function PonerModo
  ${If} $Modo == usuario
    SetShellVarContext current
    ${If} $Pedido == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Ruzi"
    ${EndIf}
  ${Else}
    SetShellVarContext all
    ${If} $Pedido == ""
      StrCpy $INSTDIR "$PROGRAMFILES\Ruzi"
    ${EndIf}
  ${EndIf}
  ${If} $Anterior != ""
    StrCpy $INSTDIR $Anterior
  ${EndIf}
FunctionEnd

Function Rechazar_Otra
  StrCpy $R9 ${CODIGO_OTRA}
  StrCpy $R8 "$(T_OTRA)"
  Call DejarMotivo
  MessageBox MB_OK|MB_ICONSTOP "$(T_OTRA)" /SD IDOK
  SetErrorLevel ${CODIGO_OTRA}
  Quit
FunctionEnd

; $Motivo says why.
Function Rechazar_Valor
  StrCpy $R9 ${CODIGO_VALOR}
  StrCpy $R8 "$(T_VALOR)"
  Call DejarMotivo
  MessageBox MB_OK|MB_ICONSTOP "$(T_VALOR)" /SD IDOK
  SetErrorLevel ${CODIGO_VALOR}
  Quit
FunctionEnd

; valores.exe's answer for $R5 (carpeta or tablero) about $R6, given through the
; environment so that no quote or control character in it is lost: its exit code in $R5.
Function Valores
  InitPluginsDir
  File "/oname=$PLUGINSDIR\valores.exe" "${AYUDANTES}\valores.exe"
  System::Call 'kernel32::SetEnvironmentVariable(t "RUZI_VALOR", t R6)'
  nsExec::Exec '"$PLUGINSDIR\valores.exe" $R5'
  Pop $R5
  System::Call 'kernel32::SetEnvironmentVariable(t "RUZI_VALOR", p 0)'
FunctionEnd

; A folder read from the registry as Windows resolves it, for comparing: an earlier
; version recorded the folder as /D= gave it ("C:\x\..\Ruzi").
!macro COMPLETA VAR
  ${If} ${VAR} != ""
    System::Call 'kernel32::GetFullPathNameW(w "${VAR}", i ${NSIS_MAX_STRLEN}, w .R1, p 0) i .R2'
    ${If} $R2 > 0
      StrCpy ${VAR} $R1
    ${EndIf}
  ${EndIf}
!macroend

; The folder asked for, as Windows resolves it ("C:\x\..\Ruzi" is C:\Ruzi), without a
; trailing backslash: compared with the install there is and recorded so.
Function Completar
  System::Call 'kernel32::GetFullPathNameW(w "$INSTDIR", i ${NSIS_MAX_STRLEN}, w .R1, p 0) i .R2'
  ${If} $R2 > 0
    StrCpy $INSTDIR $R1
  ${EndIf}
  ${Do}
    StrCpy $R1 $INSTDIR 1 -1
    StrLen $R2 $INSTDIR
    ${If} $R1 == "\"
    ${AndIf} $R2 > 3
      StrCpy $INSTDIR $INSTDIR -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
FunctionEnd

; A folder by valores.exe's rules: $Motivo set, or "" when it can be used.
Function MirarCarpeta
  StrCpy $R6 $Pedido
  StrCpy $R5 carpeta
  Call Valores
  StrCpy $Motivo ""
  ${Select} $R5
  ${Case} 0
  ${Case} 1
    StrCpy $Motivo "$(T_D_VACIA)"
  ${Case} 2
    StrCpy $Motivo "$(T_D_RELATIVA)"
  ${Case} 3
    StrCpy $Motivo "$(T_D_RESERVADA)"
  ${Case} 4
    StrCpy $Motivo "$(T_D_PUNTO)"
  ${Case} 5
    StrCpy $Motivo "$(T_D_CARACTER)"
  ${CaseElse}
    StrCpy $Motivo "$(T_D_NO_VALE)"
  ${EndSelect}
FunctionEnd

; NSIS takes /D= only last, unquoted and a full path to a folder it can make, and passes
; over any other, installing in the default folder instead. So the /D= of the command line
; as Windows gave it (NSIS's own copy has it cut off) must be the folder NSIS took.
Function MirarD
  System::Call 'kernel32::GetCommandLine() t .R0'
  ; The last "/D=" and what follows it.
  StrLen $R3 $R0
  StrCpy $R4 $R3
  StrCpy $R6 ""
  ${DoWhile} $R4 > 0
    IntOp $R4 $R4 - 1
    StrCpy $R5 $R0 3 $R4
    ${If} $R5 == "/D="
      IntOp $R5 $R4 + 3
      StrCpy $R6 $R0 "" $R5
      IntOp $R5 $R4 - 1
      StrCpy $R7 $R0 1 $R5
      ${Break}
    ${EndIf}
  ${Loop}
  ${If} $R4 == 0
    Return
  ${EndIf}
  ${If} $R7 == '"'
    StrCpy $Motivo "$(T_D_COMILLAS)"
    Call Rechazar_Valor
  ${EndIf}
  ; NSIS drops trailing blanks and a trailing backslash.
  ${Do}
    StrCpy $R5 $R6 1 -1
    ${If} $R5 == " "
    ${OrIf} $R5 == "\"
      StrCpy $R6 $R6 -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  StrCpy $R5 $Pedido 1 -1
  ${If} $R5 == "\"
    StrCpy $Pedido $Pedido -1
  ${EndIf}
  ; Empty, a device, a name Windows would change: NSIS takes some of these, to fail later
  ; or install into the default folder.
  StrCpy $R0 $Pedido
  StrCpy $Pedido $R6
  Call MirarCarpeta
  ${If} $Motivo != ""
    Call Rechazar_Valor
  ${EndIf}
  StrCpy $Pedido $R0
  ${If} $R6 == $Pedido
    Return
  ${EndIf}
  StrCpy $Pedido $R6
  StrCpy $R6 $Pedido 2
  StrCpy $R5 $Pedido 2 1
  ${If} $R6 != "\\"
  ${AndIf} $R5 != ":\"
    StrCpy $Motivo "$(T_D_RELATIVA)"
  ${ElseIf} ${FileExists} "$Pedido"
  ${AndIfNot} ${FileExists} "$Pedido\*.*"
    StrCpy $Motivo "$(T_D_ARCHIVO)"
  ${Else}
    StrCpy $Motivo "$(T_D_NO_VALE)"
    ${GetRoot} "$Pedido" $R5
    ${IfNot} ${FileExists} "$R5\*.*"
      StrCpy $Motivo "$(T_D_UNIDAD)"
    ${EndIf}
  ${EndIf}
  Call Rechazar_Valor
FunctionEnd

Function .onInit
  StrCpy $Pedido $INSTDIR
  StrCpy $EsAdmin 0
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $EsAdmin 1
  ${EndIf}
  StrCpy $Modo usuario
  ${If} $EsAdmin == 1
    StrCpy $Modo todos
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  StrCpy $PideUsuario 0
  ${IfNot} ${Errors}
    StrCpy $Modo usuario
    StrCpy $PideUsuario 1
  ${EndIf}
  Call LeerTablero
  ${IfNot} ${Silent}
    !insertmacro MUI_LANGDLL_DISPLAY
  ${EndIf}
  Call MirarD
  ${If} $Pedido != ""
    Call Completar
    StrCpy $Pedido $INSTDIR
  ${EndIf}

  ; An install from the MSI package: the two would not know of each other.
  System::Call 'msi::MsiEnumRelatedProductsW(w "${CODIGO_MEJORA}", i 0, i 0, w .R1) i .R0'
  ${If} $R0 == 0
    StrCpy $Anterior $R1
    StrCpy $R9 ${CODIGO_OTRA}
    StrCpy $R8 "$(T_OTRA_MSI)"
    Call DejarMotivo
    MessageBox MB_OK|MB_ICONSTOP "$(T_OTRA_MSI)" /SD IDOK
    SetErrorLevel ${CODIGO_OTRA}
    Quit
  ${EndIf}

  ; One installation at a time: the one there is, for all users or for this one (an entry
  ; whose folder lost its uninstaller is gone; Desinstalar.exe is in every version's).
  StrCpy $AnteriorModo todos
  StrCpy $AnteriorQuien "$(T_TODOS)"
  ReadRegStr $Anterior HKLM "${CLAVE_DESINSTALAR}" "InstallLocation"
  ${If} $Anterior == ""
    StrCpy $AnteriorModo usuario
    StrCpy $AnteriorQuien "$(T_USUARIO)"
    ReadRegStr $Anterior HKCU "${CLAVE_DESINSTALAR}" "InstallLocation"
  ${EndIf}
  ${If} $Anterior != ""
  ${AndIfNot} ${FileExists} "$Anterior\Desinstalar.exe"
    StrCpy $Anterior ""
  ${EndIf}
  !insertmacro COMPLETA $Anterior
  ${If} $Anterior != ""
    ; Another folder asked for, or the other mode asked for on purpose, or an install for
    ; everyone by a user who may not change it: refused. Otherwise the same folder, again.
    ${If} $Pedido != ""
    ${AndIf} $Pedido != $Anterior
      Call Rechazar_Otra
    ${EndIf}
    ${If} $PideUsuario == 1
    ${AndIf} $AnteriorModo == todos
      Call Rechazar_Otra
    ${EndIf}
    ${If} $AnteriorModo == todos
    ${AndIf} $EsAdmin != 1
      Call Rechazar_Otra
    ${EndIf}
    ; An administrator's install is for all users: updating this user's copy instead would
    ; leave the others without Ruzi, and two copies would follow.
    ${If} $AnteriorModo == usuario
    ${AndIf} $EsAdmin == 1
    ${AndIf} $PideUsuario != 1
      StrCpy $R9 ${CODIGO_OTRA}
      StrCpy $R8 "$(T_OTRA_USUARIO)"
      Call DejarMotivo
      MessageBox MB_OK|MB_ICONSTOP "$(T_OTRA_USUARIO)" /SD IDOK
      SetErrorLevel ${CODIGO_OTRA}
      Quit
    ${EndIf}
    StrCpy $Modo $AnteriorModo
  ${EndIf}
  Call PonerModo
  Call MirarTablero
FunctionEnd

; /TABLERO= from the command line as Windows gave it: the last one, quoted whole
; ("/TABLERO=pipe:Aula 3") or its value quoted (/TABLERO="pipe:Aula 3") up to the closing
; quote, else up to the next option; $HayTablero 1 when there is one, even empty.
Function LeerTablero
  StrCpy $Tablero ""
  StrCpy $HayTablero 0
  System::Call 'kernel32::GetCommandLine() t .R0'
  StrLen $R3 $R0
  StrCpy $R4 $R3
  ${DoWhile} $R4 > 0
    IntOp $R4 $R4 - 1
    StrCpy $R5 $R0 9 $R4
    ${If} $R5 == "/TABLERO="
      StrCpy $HayTablero 1
      ${Break}
    ${EndIf}
  ${Loop}
  ${If} $HayTablero != 1
    Return
  ${EndIf}
  StrCpy $R7 ""
  ${If} $R4 > 0
    IntOp $R5 $R4 - 1
    StrCpy $R7 $R0 1 $R5
  ${EndIf}
  IntOp $R4 $R4 + 9
  StrCpy $R6 $R0 "" $R4
  StrCpy $R5 $R6 1
  ${If} $R7 != '"'
  ${AndIf} $R5 == '"'
    StrCpy $R7 '"'
    StrCpy $R6 $R6 "" 1
  ${EndIf}
  ; Up to the closing quote, or the next " /" (an unquoted value).
  StrLen $R3 $R6
  StrCpy $R4 0
  ${DoWhile} $R4 < $R3
    StrCpy $R5 $R6 1 $R4
    ${If} $R7 == '"'
      ${If} $R5 == '"'
        ${Break}
      ${EndIf}
    ${Else}
      StrCpy $R5 $R6 2 $R4
      ${If} $R5 == " /"
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $R4 $R4 + 1
  ${Loop}
  StrCpy $Tablero $R6 $R4
  ${If} $R7 != '"'
    ${Do}
      StrCpy $R5 $Tablero 1 -1
      ${If} $R5 == " "
        StrCpy $Tablero $Tablero -1
      ${Else}
        ${Break}
      ${EndIf}
    ${Loop}
  ${EndIf}
FunctionEnd

; The machine's board setting is everyone's: not from an install for one user; and only
; a board io.dll drives, or every program would start on the absent board.
Function MirarTablero
  ${If} $HayTablero == 1
    StrCpy $R6 $Tablero
    StrCpy $R5 tablero
    Call Valores
    ${If} $R5 != 0
      StrCpy $Motivo "$(T_TABLERO_MALO)"
      Call Rechazar_Valor
    ${EndIf}
  ${EndIf}
  ${If} $Tablero != ""
  ${AndIf} $Modo == usuario
    StrCpy $Motivo "$(T_TABLERO_USUARIO)"
    Call Rechazar_Valor
  ${EndIf}
FunctionEnd

; For whom: only for a user who may install for everyone, when nothing is installed yet.
Function PaginaModo
  ${If} $Anterior != ""
  ${OrIf} $EsAdmin != 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(T_MODO_TITULO)" "$(T_MODO_SUB)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 20u 100% 12u "$(T_MODO_TODOS)"
  Pop $2
  ${NSD_CreateRadioButton} 0 40u 100% 12u "$(T_MODO_USUARIO)"
  Pop $OpcionUsuario
  ${If} $Modo == usuario
    ${NSD_Check} $OpcionUsuario
  ${Else}
    ${NSD_Check} $2
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function PaginaModoSalir
  ${NSD_GetState} $OpcionUsuario $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Modo usuario
  ${Else}
    StrCpy $Modo todos
  ${EndIf}
  Call PonerModo
FunctionEnd

Function ComprobarDirectorio
  StrCpy $Pedido $INSTDIR
  Call MirarCarpeta
  ${If} $Motivo != ""
    MessageBox MB_OK|MB_ICONSTOP "$(T_VALOR)"
    Abort
  ${EndIf}
  Call Completar
  ${If} $Anterior != ""
  ${AndIf} $INSTDIR != $Anterior
    MessageBox MB_OK|MB_ICONSTOP "$(T_OTRA)"
    StrCpy $INSTDIR $Anterior
    Abort
  ${EndIf}
  Call EnUso
  ${If} $0 == 3
    MessageBox MB_OK|MB_ICONSTOP "$(T_ABIERTOS)"
    Abort
  ${ElseIf} $0 != 0
    MessageBox MB_OK|MB_ICONSTOP "$(T_EN_USO)"
    Abort
  ${EndIf}
FunctionEnd

Section "Ruzi" SecRuzi
  SectionIn RO
  ; Again here: a silent install skips the pages, and a program may have started meanwhile
  ; (the mode too may have changed on its page).
  Call MirarTablero
  Call RechazarSiEnUso
  SetOutPath "$INSTDIR"
  !insertmacro ARCHIVOS PONER
  File "${AYUDANTES}\Desinstalar.exe"
  WriteUninstaller "$INSTDIR\desinstalador.exe"

  ; The working directory of a shortcut is the output path at the time it is made: Ruzi
  ; reads its pictures from there, and the console starts there.
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\Ruzi"
  CreateShortcut "$SMPROGRAMS\Ruzi\Ruzi.lnk" "$INSTDIR\Ruzi.exe" "" "$INSTDIR\Ruzi.exe" 0
  CreateShortcut "$SMPROGRAMS\Ruzi\Panel del tablero.lnk" "$INSTDIR\panel_tablero.exe" "" "$INSTDIR\panel_tablero.exe" 0
  CreateShortcut "$SMPROGRAMS\Ruzi\Léame.lnk" "$INSTDIR\LEEME.txt"
  CreateShortcut "$SMPROGRAMS\Ruzi\Consola de Ruzi.lnk" "$SYSDIR\cmd.exe" '/k "tablero.exe --help"' "$INSTDIR\tablero.exe" 0
  CreateShortcut "$SMPROGRAMS\Ruzi\Desinstalar Ruzi.lnk" "$INSTDIR\Desinstalar.exe"

  ${If} $Tablero != ""
    WriteRegStr HKLM "${CLAVE_AJUSTE}" "Tablero" "$Tablero"
  ${EndIf}
  WriteRegStr SHCTX "${CLAVE_DESINSTALAR}" "DisplayName" "Ruzi ${VERSION}"
  WriteRegStr SHCTX "${CLAVE_DESINSTALAR}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${CLAVE_DESINSTALAR}" "Publisher" "${EDITOR}"
  WriteRegStr SHCTX "${CLAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\Ruzi.exe,0"
  WriteRegStr SHCTX "${CLAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${CLAVE_DESINSTALAR}" "Readme" "$INSTDIR\LEEME.txt"
  WriteRegStr SHCTX "${CLAVE_DESINSTALAR}" "HelpLink" "$INSTDIR\LEEME.txt"
  WriteRegStr SHCTX "${CLAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\Desinstalar.exe"'
  WriteRegStr SHCTX "${CLAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\Desinstalar.exe" /S'
  WriteRegDWORD SHCTX "${CLAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD SHCTX "${CLAVE_DESINSTALAR}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${CLAVE_DESINSTALAR}" "EstimatedSize" "$0"
  ; The finish page starts Ruzi in its folder.
  SetOutPath "$INSTDIR"
SectionEnd

Function un.onInit
  !insertmacro MUI_UNGETLANGUAGE
  ; $INSTDIR is the folder this uninstaller lies in (Desinstalar.exe runs it in place). It
  ; removes only where the registry records our install: a copy of it elsewhere would
  ; delete that folder's files of the same names.
  ReadRegStr $0 HKCU "${CLAVE_DESINSTALAR}" "InstallLocation"
  ReadRegStr $1 HKLM "${CLAVE_DESINSTALAR}" "InstallLocation"
  !insertmacro COMPLETA $0
  !insertmacro COMPLETA $1
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
    SetShellVarContext current
    StrCpy $Modo usuario
  ${ElseIf} $1 != ""
  ${AndIf} $1 == $INSTDIR
    SetShellVarContext all
    StrCpy $Modo todos
  ${Else}
    StrCpy $R9 ${CODIGO_NO_INSTALADO}
    StrCpy $R8 "$(T_NO_INSTALADO)"
    Call un.DejarMotivo
    MessageBox MB_OK|MB_ICONSTOP "$(T_NO_INSTALADO)" /SD IDOK
    SetErrorLevel ${CODIGO_NO_INSTALADO}
    Quit
  ${EndIf}
FunctionEnd

; Moves Desinstalar.exe, which runs (it waits for this uninstaller), out of the folder:
; Windows renames a running program's file but does not delete it. Deleted at the next
; start, so that the folder can go now.
!macro FUERA NOMBRE
  GetTempFileName $2
  Delete "$2"
  Rename "$INSTDIR\${NOMBRE}" "$2"
  Delete /REBOOTOK "$2"
  Delete /REBOOTOK "$INSTDIR\${NOMBRE}"
!macroend

Section "Uninstall"
  Call un.RechazarSiEnUso
  Delete "$SMPROGRAMS\Ruzi\Ruzi.lnk"
  Delete "$SMPROGRAMS\Ruzi\Panel del tablero.lnk"
  Delete "$SMPROGRAMS\Ruzi\Léame.lnk"
  Delete "$SMPROGRAMS\Ruzi\Consola de Ruzi.lnk"
  Delete "$SMPROGRAMS\Ruzi\Desinstalar Ruzi.lnk"
  RMDir "$SMPROGRAMS\Ruzi"
  ; Delete sets the error flag only for a file that is there and cannot go: the uninstall
  ; then stops, with its entry kept, and says so.
  ClearErrors
  !insertmacro ARCHIVOS QUITAR
  ${If} ${Errors}
    StrCpy $R9 2
    StrCpy $R8 "$(T_NO_BORRADO)"
    Call un.DejarMotivo
    MessageBox MB_OK|MB_ICONSTOP "$(T_NO_BORRADO)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  !insertmacro FUERA "Desinstalar.exe"
  ; This uninstaller's own file: deleted here when it runs from a copy in TEMP, else by
  ; Desinstalar.exe once it has ended.
  Delete "$INSTDIR\desinstalador.exe"
  ; Only our own files go: a file the user left in the folder keeps the folder. Not this
  ; process's working directory any more, or the folder could not go.
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
  ; The entry goes only when it is this folder's.
  ReadRegStr $0 SHCTX "${CLAVE_DESINSTALAR}" "InstallLocation"
  !insertmacro COMPLETA $0
  ${If} $0 == $INSTDIR
    DeleteRegKey SHCTX "${CLAVE_DESINSTALAR}"
    ; The machine's board setting goes with the install for all users.
    ${If} $Modo == todos
      DeleteRegValue HKLM "${CLAVE_AJUSTE}" "Tablero"
      DeleteRegKey /ifempty HKLM "${CLAVE_AJUSTE}"
    ${EndIf}
  ${EndIf}
SectionEnd
