#!/usr/bin/env bash
# brevane-cli.exe and the system's own HID devices under Wine: a mouse and a keyboard of vendor
# 845e, neither with an output report. list --all lists them without trying either; a table line
# naming the keyboard has it opened and framed from its report lengths, which refuse it, and says
# so as the library and list and delete do; add-device writes the table that list then reads.
# Usage: real-devices.sh BUILD_DIR (the Windows build).
set -euo pipefail
build=$1
name=real-devices
source "$(dirname "$0")/under-wine.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
table=$scratch/devices.conf
windowsTable="Z:${table//\//\\}"
export KELHIDCOM_DEVICE_TABLE=$windowsTable
export KELHIDCOM_BACKENDS=hid

# Runs brevane-cli.exe: its standard output in $scratch/out, its error in $scratch/err (line feeds
# only), its status in $status.
cli() {
    status=0
    run "$build/brevane-cli.exe" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
    sed -i 's/\r$//' "$scratch/out" "$scratch/err"
}
has() { grep -F -- "$2" "$scratch/$1" >/dev/null || fail "no '$2' in $1: $(cat "$scratch/$1")"; }
lines() { grep -c -F -- "$2" "$scratch/$1" || true; }

mouse='845e:0001'
keyboard='845e:0002'

: >"$table"
# Wine brings its HID devices up on its own time after a new prefix's first start: wait for them.
listsWineDevices() { cli list --all && [ "$status" = 0 ] && [ "$(lines out '#vid_845e&pid_')" -ge 2 ]; }
within 60 listsWineDevices || true
[ "$status" = 0 ] || fail "list --all exited $status"
has out "#vid_845e&pid_0001#"
has out " $mouse not in table"
has out " $keyboard not in table"
[ "$(lines err 'kelhidcom: ')" = 0 ] || fail "a device not in the table was tried: $(cat "$scratch/err")"

cli add-device "$keyboard"
[ "$status" = 0 ] || fail "add-device exited $status"
[ "$(cat "$scratch/out")" = "added: $windowsTable" ] || fail "add-device said: $(cat "$scratch/out")"
tr -d '\r' <"$table" | grep -x "$keyboard type=8" >/dev/null || fail "not in the table: $(cat "$table")"
cli add-device "$keyboard"
[ "$(cat "$scratch/out")" = "unchanged: $windowsTable" ] || fail "added twice: $(cat "$table")"

refusal="unsupported framing - no output report"
cli list --all --verbose
has out " $keyboard $refusal"
has out " $mouse not in table"
has out "report lengths with the report ID byte: input 14 bytes, output 0 bytes"
[ "$(lines err 'kelhidcom: ')" = 1 ] || fail "not one state line: $(cat "$scratch/err")"
has err "#vid_845e&pid_0002#"
has err " $keyboard: $refusal"

cli delete
[ "$status" = 1 ] || fail "delete without a usable controller exited $status"
has err "Delete failed."
has err " $keyboard: $refusal"

cli udev-rule
[ "$status" = 0 ] && [ "$(wc -l <"$scratch/out")" = 1 ] || fail "udev-rule: $(cat "$scratch/out")"
has out "Windows needs no udev rule"
