#!/usr/bin/env bash
# A second start of the desktop tool while the first copy's window is minimised: the second copy
# ends at once, with status 0 and no window of its own, and the first window comes back:
# restored, active and with the keyboard focus. On an X server of its own with a window manager
# (Openbox), which minimises and restores windows as a desktop does.
# Usage: second-start.sh TOOL. Exits 77 (skipped) without Xvfb, Openbox, xdotool or xprop.
set -euo pipefail
tool=$1
for program in Xvfb openbox xdotool xprop; do
    command -v "$program" >/dev/null || { echo "second-start: no $program; skipped"; exit 77; }
done

work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
mkdir "$work/devices"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config KELHIDCOM_DEVICE_DIR=$work/devices
pids=()
# What was started here ends, the last first: the tool before its display.
finish() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap finish EXIT

# Waits up to $1 seconds for the command after it to succeed, looking every tenth of a second.
within() {
    local limit=$(($1 * 10))
    shift
    for _ in $(seq "$limit"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    "$@"
}
fail() { echo "second-start: $*" >&2; exit 1; }

Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
pids+=($!)
within 30 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=:$(cat "$work/display")
export DISPLAY
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
within 30 wm_ready || fail "the window manager did not start"

"$tool" &
first=$!
pids+=($first)
title='^Tarvik Brevane$'
within 60 xdotool search --onlyvisible --name "$title" || fail "the tool showed no window"
window=$(xdotool search --onlyvisible --name "$title" | head -n 1)
within 30 test -S "$XDG_RUNTIME_DIR/Tarvik Brevane.sock" || fail "the tool takes no requests"

state() { xprop -id "$window" WM_STATE | sed -n 's/.*window state: //p'; }
is_state() { [ "$(state)" = "$1" ]; }
xdotool windowminimize "$window"
within 30 is_state Iconic || fail "the window was not minimised (state $(state))"

status=0
timeout 60 "$tool" || status=$?
[ "$status" -eq 0 ] || fail "the second copy ended with status $status"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
[ "$(xdotool search --name "$title" | wc -l)" -eq 1 ] || fail "the second copy showed a window"

active() { [ "$(xdotool getactivewindow)" = "$window" ]; }
focused() { [ "$(xdotool getwindowfocus)" = "$window" ]; }
within 30 is_state Normal || fail "the window stayed minimised (state $(state))"
within 30 active || fail "the window is not the active one"
within 30 focused || fail "the window has no keyboard focus"

kill -TERM "$first"
wait "$first" || fail "the tool ended with status $? after SIGTERM"
unset 'pids[2]'
echo "second-start: the minimised window came back, restored, active and focused"
