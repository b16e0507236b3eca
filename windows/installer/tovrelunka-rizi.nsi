; Per-user installer of Tovrelunka Rizi: copies the program into the user's
; local application folder and registers the "tovrelunka" link scheme under
; HKEY_CURRENT_USER\Software\Classes, so that opening such a link starts the
; program with its path and the link as its two arguments. Needs no
; administrator rights. The uninstaller removes the program and the scheme's
; key with everything below it.
;
; makensis -INPUTCHARSET UTF8 -DAPP_IDENTIFIER=<id> -DVERSION=<x.y.z>
;          -DPAYLOAD=<path of tovrelunka-rizi.exe> -DOPENER=<path of start.exe>
;          -DOUTFILE=<setup.exe> tovrelunka-rizi.nsi
;
; start.exe goes beside the program, where the sign-in command looks for its
; opener first.
;
; The four registry entries below follow core/links/scheme_registration.cc, the one
; description of the layout; a test compares them line by line.

!ifndef APP_IDENTIFIER
  !error "APP_IDENTIFIER is not defined"
!endif
!ifndef PAYLOAD
  !error "PAYLOAD is not defined"
!endif
!ifndef OPENER
  !error "OPENER is not defined"
!endif
!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "tovrelunka-rizi-setup.exe"
!endif

!define PRODUCT "Tovrelunka Rizi"
!define EXE "tovrelunka-rizi.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_IDENTIFIER}"

; A 64-bit installer for the 64-bit program (Unicode).
Target amd64-unicode
Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
SetCompressor /SOLID lzma
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PAYLOAD}"
  File "/oname=start.exe" "${OPENER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The link scheme (all REG_SZ, per user).
  WriteRegStr HKCU "Software\Classes\tovrelunka" "" "URL:${APP_IDENTIFIER} protocol"
  WriteRegStr HKCU "Software\Classes\tovrelunka" "URL Protocol" ""
  WriteRegStr HKCU "Software\Classes\tovrelunka\DefaultIcon" "" "$INSTDIR\tovrelunka-rizi.exe,0"
  WriteRegStr HKCU "Software\Classes\tovrelunka\shell\open\command" "" '"$INSTDIR\tovrelunka-rizi.exe" "%1"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  DeleteRegKey HKCU "Software\Classes\tovrelunka"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\start.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
