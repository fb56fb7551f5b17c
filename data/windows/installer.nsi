; The Windows installer: the desktop tool, brevane-cli, tarvik-sim, the HID library, the shipped
; device table and the licence under %ProgramFiles%\Brevane, a Start menu entry, and an
; uninstaller registered in Apps. Silent with /S. cmake/Installer.cmake passes VERSION, PROGRAMS
; (the folder of the built programs), DATA (this folder's parent), LICENSE (the licence with
; CR LF line ends), ICON (the tool's icon) and OUTFILE.
;
; Neither the installer nor the uninstaller changes anything while the tool runs: they ask it to
; quit, as brevane-cli.exe quit does, wait up to 10 s for it to end, and otherwise stop with a
; message (silently: exit status 2, as for every abort), so that no old program is left beside
; new files and no Apps entry is removed while files stay.
Unicode true
; A 64-bit installer: the default 32-bit one runs, but installs nothing, where Windows (or Wine)
; has no 32-bit side.
Target amd64-unicode
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevane"
; The tool's single-instance mutex and its main window's title.
!define TOOL "Tarvik Brevane"
!define QUIT_REQUEST 0x8001
!define SYNCHRONIZE 0x00100000
!define QUIT_WAIT_MS 10000

Name "Brevane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Brevane"
RequestExecutionLevel admin
BrandingText "Brevane ${VERSION}"
Icon "${ICON}"
UninstallIcon "${ICON}"
; A file that cannot be replaced ends the installation; it is never skipped.
AllowSkipFiles off

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Brevane"
VIAddVersionKey "FileDescription" "Brevane setup"
VIAddVersionKey "CompanyName" "Halvard"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright © 2026 Halvard"

; The GPL asks nothing of whoever runs the program: the page informs, it does not make the user
; accept.
LicenseData "${LICENSE}"
LicenseText "Brevane is free software under the GNU General Public License, version 3 or later." "&Next >"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Asks a running tool to quit and waits for its process to end, at most QUIT_WAIT_MS. Leaves
; $0 "" when no tool runs (any more), else a message saying why nothing was changed. The same
; for the installer and (un.) the uninstaller.
!macro CLOSE_RUNNING_TOOL prefix
Function ${prefix}CloseRunningTool
    Push $1
    Push $2
    Push $3
    Push $4
    StrCpy $0 ""
    StrCpy $3 0 ; the tool's process, once its window is found
    System::Call 'kernel32::GetTickCount() i .r4'
    ${Do}
        System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${TOOL}") p .r1'
        ${If} $1 P= 0
            ${Break}
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r1)'
        ${If} $3 P= 0
            FindWindow $1 "" "${TOOL}"
            ${If} $1 P<> 0
                System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r2)'
                System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r2) p .r3'
                System::Call 'user32::PostMessageW(p r1, i ${QUIT_REQUEST}, p 0, p 0)'
                DetailPrint "Asked ${TOOL} to quit."
            ${EndIf}
        ${EndIf}
        System::Call 'kernel32::GetTickCount() i .r2'
        IntOp $2 $2 - $4
        ${If} $2 >= ${QUIT_WAIT_MS}
            StrCpy $0 "${TOOL} is still running. Quit it, then run this again; nothing was changed."
            ${Break}
        ${EndIf}
        Sleep 100
    ${Loop}
    ; The mutex goes just before the process ends: the process's files are free only after.
    ${If} $0 == ""
    ${AndIf} $3 P<> 0
        System::Call 'kernel32::GetTickCount() i .r2'
        IntOp $2 $2 - $4
        IntOp $2 ${QUIT_WAIT_MS} - $2
        ${If} $2 < 0
            StrCpy $2 0
        ${EndIf}
        System::Call 'kernel32::WaitForSingleObject(p r3, i r2) i .r1'
        ${If} $1 <> 0 ; not WAIT_OBJECT_0
            StrCpy $0 "${TOOL} is still ending. Wait a moment, then run this again; nothing was changed."
        ${EndIf}
    ${EndIf}
    ${If} $3 P<> 0
        System::Call 'kernel32::CloseHandle(p r3)'
    ${EndIf}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_TOOL ""
!insertmacro CLOSE_RUNNING_TOOL "un."

; Stops the installer or uninstaller, with $0 as its message, before it has changed anything.
!macro STOP_UNLESS_CLOSED
    ${If} $0 != ""
        DetailPrint "$0"
        MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
        Abort
    ${EndIf}
!macroend

Section "Brevane"
    SetShellVarContext all
    Call CloseRunningTool
    !insertmacro STOP_UNLESS_CLOSED

    SetOutPath "$INSTDIR"
    File "${PROGRAMS}\brevane.exe"
    File "${PROGRAMS}\brevane-cli.exe"
    File "${PROGRAMS}\tarvik-sim.exe"
    File "${PROGRAMS}\kelhidcom.dll"
    File "/oname=LICENSE.txt" "${LICENSE}"
    SetOutPath "$INSTDIR\devices.d"
    File "${DATA}\windows\devices.d\tarvik.conf"
    SetOutPath "$INSTDIR"

    CreateShortcut "$SMPROGRAMS\Brevane.lnk" "$INSTDIR\brevane.exe" "" "$INSTDIR\brevane.exe" 0
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${KEY}" "DisplayName" "Brevane"
    WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${KEY}" "Publisher" "Halvard"
    WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\brevane.exe,0"
    WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
    ; In KiB, as Apps shows it.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${KEY}" "EstimatedSize" "$0"
SectionEnd

; What the installer put there, and nothing else: the user's settings and device table stay.
; The Apps entry and the uninstaller go only once every installed file has gone.
Section "Uninstall"
    SetShellVarContext all
    Call un.CloseRunningTool
    !insertmacro STOP_UNLESS_CLOSED

    Delete "$INSTDIR\brevane.exe"
    Delete "$INSTDIR\brevane-cli.exe"
    Delete "$INSTDIR\tarvik-sim.exe"
    Delete "$INSTDIR\kelhidcom.dll"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\devices.d\tarvik.conf"
    RMDir "$INSTDIR\devices.d"
    ${If} ${FileExists} "$INSTDIR\brevane.exe"
    ${OrIf} ${FileExists} "$INSTDIR\brevane-cli.exe"
    ${OrIf} ${FileExists} "$INSTDIR\tarvik-sim.exe"
    ${OrIf} ${FileExists} "$INSTDIR\kelhidcom.dll"
    ${OrIf} ${FileExists} "$INSTDIR\LICENSE.txt"
    ${OrIf} ${FileExists} "$INSTDIR\devices.d\tarvik.conf"
        StrCpy $0 "Some of Brevane's files in $INSTDIR are in use and stay. Close what uses them, then uninstall again."
        !insertmacro STOP_UNLESS_CLOSED
    ${EndIf}
    Delete "$SMPROGRAMS\Brevane.lnk"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${KEY}"
SectionEnd
