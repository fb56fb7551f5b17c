#!/usr/bin/env bash
# tarvik-sim.exe as a user runs it from a console (cmd.exe): headless, in the user's own
# device directory and state folder (under the local application data), writing to that console,
# until Ctrl+C, after which it has ended with status 0 and taken its marker away. It is a program
# for the desktop, which takes the console it was started from; Wine turns SIGINT into that
# console's Ctrl+C event. (Its pipe, the window and the close request: TarvikSimTest.cpp.) The display stays: the
# first program of a Wine session gives the whole session its display, and the other tests that
# share this prefix open windows.
# Usage: tarvik-sim.sh BUILD_DIR (the Windows build).
set -euo pipefail
build=$1
name=tarvik-sim
source "$(dirname "$0")/under-wine.sh"

scratch=$(mktemp -d)
finish() {
    for job in $(jobs -p); do
        stop "$job"
    done
    rm -rf "$scratch"
}
trap finish EXIT

run "$build/tarvik-sim.exe" --help | tr -d '\r' | grep -F 'D\8-LABEL.pipe' >/dev/null ||
    fail "--help does not name the marker file"

# A label of its own, so that no other device of the prefix's directory is touched.
label=ctrl-c-$$
local=$build/wine/drive_c/users/$(id -un)/AppData/Local
marker=$local/kelhidcom/devices/8-$label.pipe
program=$(echo "Z:$build/tarvik-sim.exe" | tr '/' '\\')
(unset KELHIDCOM_DEVICE_DIR; exec "$here/scripts/wine-run" "$build/wine" \
    cmd /c "$program --headless --label $label" >"$scratch/out" 2>"$scratch/err") &
runner=$!
within 60 test -f "$marker" || fail "no marker $marker: $(cat "$scratch/err")"
grep -F "kelhidcom-$(id -un)-8-$label-" "$marker" >/dev/null || fail "the marker names $(cat "$marker")"

# The program itself, which the console's shell started: its label is its own.
program=$(for pid in $(pgrep -f -- "--label $label"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = tarvik-sim.exe ] && echo "$pid"
done | head -n 1)
[ -n "$program" ] || fail "the program is not running"
kill -INT "$program"
status=0
wait "$runner" || status=$?
[ "$status" -eq 0 ] || fail "ended with status $status after Ctrl+C: $(cat "$scratch/err")"
[ ! -e "$marker" ] || fail "the marker outlived the program"
tr -d '\r' <"$scratch/out" | grep -F 'AppData\Local\tarvik-sim\picture.jpg' >/dev/null ||
    fail "the picture is not kept under the local application data: $(cat "$scratch/out")"
echo "$name: headless, ended by Ctrl+C, marker gone"
