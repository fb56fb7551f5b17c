; The Windows installer: the desktop tool, brevane-cli, tarvik-sim and the HID library under
; %ProgramFiles%\Brevane, a Start menu entry, and an uninstaller registered in Apps. Silent with /S.
; cmake/Installer.cmake passes VERSION, PROGRAMS (the folder of the built programs), DATA (this
; folder's parent) and OUTFILE.
Unicode true
; A 64-bit installer: the default 32-bit one runs, but installs nothing, where Windows (or Wine)
; has no 32-bit side.
Target amd64-unicode
SetCompressor /SOLID lzma

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevane"

Name "Brevane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Brevane"
RequestExecutionLevel admin
BrandingText "Brevane ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Brevane"
VIAddVersionKey "FileDescription" "Brevane setup"
VIAddVersionKey "CompanyName" "Halvard"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 Halvard"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Brevane"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${PROGRAMS}\brevane.exe"
    File "${PROGRAMS}\brevane-cli.exe"
    File "${PROGRAMS}\tarvik-sim.exe"
    File "${PROGRAMS}\kelhidcom.dll"
    SetOutPath "$INSTDIR\devices.d"
    File "${DATA}\devices.d\tarvik.conf"
    SetOutPath "$INSTDIR"

    CreateShortcut "$SMPROGRAMS\Brevane.lnk" "$INSTDIR\brevane.exe"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${KEY}" "DisplayName" "Brevane"
    WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${KEY}" "Publisher" "Halvard"
    WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\brevane.exe"
    WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

; What the installer put there, and nothing else: the user's settings and device table stay.
Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Brevane.lnk"
    Delete "$INSTDIR\brevane.exe"
    Delete "$INSTDIR\brevane-cli.exe"
    Delete "$INSTDIR\tarvik-sim.exe"
    Delete "$INSTDIR\kelhidcom.dll"
    Delete "$INSTDIR\devices.d\tarvik.conf"
    RMDir "$INSTDIR\devices.d"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${KEY}"
SectionEnd
