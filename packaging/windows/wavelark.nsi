; The per-user installer of Wavelark for Windows, made on Linux by scripts/build-windows:
;
;   makensis -DVERSION=0.35 -DVERSION_NUMBERS=0.35.0.0 -DSTAGE=/path/to/Wavelark -DFILES=/path/to/files.nsh
;            -DOUTFILE=/path/to/wavelark-0.35-setup.exe packaging/windows/wavelark.nsi
;
; STAGE is the program folder as it ships; FILES lists its files for the uninstaller, one
; `Delete "$INSTDIR\name"` a line, then its folders, deepest first, one `RMDir` a line, so
; that it removes what the installer put there and nothing else. VERSION_NUMBERS is the
; version as four numbers (0.35.0.0). The program writes every file of its own beside itself, so the folder must be the
; user's: the installer needs no administrator rights and installs below the user's local
; application data. The user's files (configuration.ini, pickled.ini, stations.xml,
; favourites.xml, history.ini) are never overwritten and never removed: the first install makes
; configuration.ini and stations.xml from the samples.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh

!define PRODUCT "Wavelark"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Wavelark"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Wavelark"
; Installing again goes where the user put it the first time.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION_NUMBERS}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "LegalCopyright" "See the licence files in the program folder"

!define MUI_ICON "${STAGE}\icon.ico"
!define MUI_UNICON "${STAGE}\icon.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\wavelark.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT} now"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Makes `name` from `name.sample` when the user has no `name` yet.
!macro UserFileFromSample name
  IfFileExists "$INSTDIR\${name}" +2
    CopyFiles /SILENT "$INSTDIR\${name}.sample" "$INSTDIR\${name}"
!macroend

Section "Wavelark"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  ; The program files, replaced on every install; the stage holds no user file.
  File /r "${STAGE}\*.*"
  !insertmacro UserFileFromSample "configuration.ini"
  !insertmacro UserFileFromSample "stations.xml"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\wavelark.exe" "" "$INSTDIR\wavelark.exe" 0

  ; Settings > Apps lists the program for this user, with its uninstaller.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\wavelark.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; What the program itself writes beside it, apart from the user's files.
  Delete "$INSTDIR\wavelark.log"
  Delete "$INSTDIR\wavelark.log.1"
  Delete "$INSTDIR\output.wav"
  Delete "$INSTDIR\uninstall.exe"
  ; Folders left empty go; the program folder stays while it holds the user's files.
  !include "${FILES}"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
