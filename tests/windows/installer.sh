#!/usr/bin/env bash
# The installer under Wine, silently: it installs the programs, the library, the device table (in
# Windows' terms) and the licence under Program Files, a Start menu entry and an uninstaller
# registered in Apps with its size; the installed brevane-cli.exe runs; the uninstaller removes
# all of it and leaves what is the user's. With the tool running, both ask it to quit and go on
# once it has; with a tool that stays (a stand-in holding its mutex, deaf to the request), both
# fail with a non-zero status and change nothing.
# Usage: installer.sh BUILD_DIR VERSION STAND_IN (the Windows build, whose prefix has nothing
# installed; the stand-in program). The cases with a running tool need a display, and are
# skipped, saying so, without one.
set -euo pipefail
build=$1
version=$2
standIn=$3
name=installer
source "$(dirname "$0")/under-wine.sh"

drive=$build/wine/drive_c
folder="$drive/Program Files/Brevane"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Brevane.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevane'
table="$drive/users/$(id -un)/AppData/Roaming/kelhidcom/devices.conf"
setup=$build/packages/brevane-$version-setup.exe
installed=(brevane.exe brevane-cli.exe tarvik-sim.exe kelhidcom.dll uninstall.exe LICENSE.txt
           devices.d/tarvik.conf)

finish() {
    for job in $(jobs -p); do
        stop "$job"
    done
}
trap finish EXIT

registered() { run reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | grep -F "$2" >/dev/null; }
unregistered() { ! run reg query "$key" >/dev/null 2>&1; }
absent() { [ ! -e "$folder" ] && [ ! -e "$shortcut" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# What an install or uninstall may change: the installed files (with their times) and the entry.
state() {
    find "$folder" "$shortcut" -printf '%P %s %T@\n' 2>/dev/null | sort
    run reg query "$key" 2>/dev/null | tr -d '\r'
}
# The status of a silent install or uninstall.
statusOf() {
    local status=0
    run "$@" || status=$?
    echo $status
}

[ "$(statusOf "$setup" /S)" -eq 0 ] || fail "the silent install failed"
for file in "${installed[@]}"; do
    [ -f "$folder/$file" ] || fail "not installed: $file"
done
[ -f "$shortcut" ] || fail "no Start menu entry"
registered DisplayName Brevane || fail "not registered in Apps"
registered DisplayVersion "$version" || fail "registered without its version"
registered QuietUninstallString '/S' || fail "registered without a silent uninstall"
registered DisplayIcon 'brevane.exe' || fail "registered without the tool's icon"
# The size in KiB, about what the files take.
size=$(run reg query "$key" /v EstimatedSize | tr -d '\r' | sed -nE 's/.*REG_DWORD[[:space:]]+0x([0-9a-f]+).*/\1/p')
kib=$(du -sk "$folder" | cut -f1)
[ -n "$size" ] && [ $((16#$size)) -gt $((kib / 2)) ] && [ $((16#$size)) -le $((kib * 2)) ] ||
    fail "EstimatedSize is ${size:-missing} (0x), the files take $kib KiB"
grep -q 'GNU GENERAL PUBLIC LICENSE' "$folder/LICENSE.txt" || fail "LICENSE.txt is not the licence"
# The shipped table speaks of Windows' places only.
if grep -nE '/usr|/etc|XDG|udev|~/' "$folder/devices.d/tarvik.conf"; then
    fail "the shipped device table names places of another system"
fi
grep -qF '%APPDATA%\kelhidcom\devices.conf' "$folder/devices.d/tarvik.conf" ||
    fail "the shipped device table does not name the user's table"

[ "$(run 'C:\Program Files\Brevane\brevane-cli.exe' --version | tr -d '\r')" = "$version" ] ||
    fail "the installed brevane-cli.exe does not run"

tool=$folder/brevane.exe
toolRuns() { xdotool search --onlyvisible --name '^Tarvik Brevane$' >/dev/null 2>&1; }
if [ -n "${DISPLAY:-}" ]; then
    # The installed tool runs: installing again asks it to quit, and goes on once it has.
    run "$tool" &
    toolRunner=$!
    within 60 toolRuns || fail "the installed tool shows no window"
    [ "$(statusOf "$setup" /S)" -eq 0 ] || fail "installing over the running tool failed"
    within 5 ended $toolRunner || fail "the tool still runs after the install"
    for file in "${installed[@]}"; do
        [ -f "$folder/$file" ] || fail "not installed over the running tool: $file"
    done

    # A tool that does not quit: neither the installer nor the uninstaller changes anything,
    # and both say so with their status.
    run "$standIn" &
    standInRunner=$!
    within 60 toolRuns || fail "the stand-in shows no window"
    before=$(state)
    status=$(statusOf "$setup" /S)
    [ "$status" -eq 2 ] || fail "the install ended with $status, not 2 (aborted), with the tool running"
    [ "$(state)" = "$before" ] || fail "the install changed files or the entry while the tool ran"
    # Run in place (_?=, the last argument and unquoted, as a console passes it), the
    # uninstaller ends when it is done and gives its status; otherwise it returns at once (below).
    printf '%s\r\n' '@"C:\Program Files\Brevane\uninstall.exe" /S _?=C:\Program Files\Brevane' \
        '@exit /b %errorlevel%' >"$drive/uninstall-in-place.bat"
    status=$(statusOf cmd /c 'C:\uninstall-in-place.bat')
    rm -f "$drive/uninstall-in-place.bat"
    [ "$status" -eq 2 ] || fail "the uninstall ended with $status, not 2 (aborted), with the tool running"
    [ "$(state)" = "$before" ] || fail "the uninstall changed files or the entry while the tool ran"
    stop $standInRunner
    wait $standInRunner 2>/dev/null || true
    within 10 ended $standInRunner || fail "the stand-in did not end"

    # The uninstaller, too, asks the running tool to quit, then removes everything.
    run "$tool" &
    toolRunner=$!
    within 60 toolRuns || fail "the installed tool shows no window"
else
    echo "installer: no display; the cases with a running tool are skipped"
fi

# The user's device table (like the settings) is theirs: the uninstaller leaves it.
mkdir -p "$(dirname "$table")"
echo '# a table of the user' >"$table"

# The uninstaller copies itself away and returns at once; its copy removes the rest.
run "$folder/uninstall.exe" /S || fail "the silent uninstall failed"
within 60 absent || fail "the uninstaller left $(ls -A "$folder" 2>/dev/null | tr '\n' ' ')"
within 60 unregistered || fail "the uninstaller left its Apps entry"
[ -z "${toolRunner:-}" ] || within 10 ended $toolRunner || fail "the tool still runs after the uninstall"
[ -f "$table" ] || fail "the uninstaller removed the user's device table"
rm -f "$table"
echo "installer: installed, ran and uninstalled silently, the running tool asked to quit, a tool that stays left alone"
