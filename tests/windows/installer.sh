#!/usr/bin/env bash
# The installer under Wine, silently: it installs the programs, the library and the device table
# under Program Files, a Start menu entry and an uninstaller registered in Apps; the installed
# brevane-cli.exe runs; the uninstaller removes all of it and leaves what is the user's.
# Usage: installer.sh BUILD_DIR VERSION (the Windows build, whose prefix has nothing installed).
set -euo pipefail
build=$1
version=$2
name=installer
source "$(dirname "$0")/under-wine.sh"

drive=$build/wine/drive_c
folder="$drive/Program Files/Brevane"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Brevane.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevane'
table="$drive/users/$(id -un)/AppData/Roaming/kelhidcom/devices.conf"
installed=(brevane.exe brevane-cli.exe tarvik-sim.exe kelhidcom.dll uninstall.exe
           devices.d/tarvik.conf)

registered() { run reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | grep -F "$2" >/dev/null; }
unregistered() { ! run reg query "$key" >/dev/null 2>&1; }
absent() { [ ! -e "$folder" ] && [ ! -e "$shortcut" ]; }

run "$build/packages/brevane-$version-setup.exe" /S || fail "the silent install failed"
for file in "${installed[@]}"; do
    [ -f "$folder/$file" ] || fail "not installed: $file"
done
[ -f "$shortcut" ] || fail "no Start menu entry"
registered DisplayName Brevane || fail "not registered in Apps"
registered DisplayVersion "$version" || fail "registered without its version"
registered QuietUninstallString '/S' || fail "registered without a silent uninstall"

[ "$(run 'C:\Program Files\Brevane\brevane-cli.exe' --version | tr -d '\r')" = "$version" ] ||
    fail "the installed brevane-cli.exe does not run"

# The user's device table (like the settings) is theirs: the uninstaller leaves it.
mkdir -p "$(dirname "$table")"
echo '# a table of the user' >"$table"

# The uninstaller copies itself away and returns at once; its copy removes the rest.
run "$folder/uninstall.exe" /S || fail "the silent uninstall failed"
within 60 absent || fail "the uninstaller left $(ls -A "$folder" 2>/dev/null | tr '\n' ' ')"
within 60 unregistered || fail "the uninstaller left its Apps entry"
[ -f "$table" ] || fail "the uninstaller removed the user's device table"
rm -f "$table"
echo "installer: installed, ran and uninstalled silently"
