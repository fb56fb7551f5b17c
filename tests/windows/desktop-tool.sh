#!/usr/bin/env bash
# brevane.exe under Wine, driven as a user would drive it (xdotool) and looked at (ImageMagick's
# import): its window, a picture opened through the file dialog and transferred to tarvik-sim.exe
# (which keeps exactly what brevane-cli.exe convert makes of it), one copy at a time, the quit
# request from brevane-cli.exe, with and without the file dialog open.
# Usage: desktop-tool.sh BUILD_DIR (the Windows build). Needs a display; exits 77 (skipped)
# without one.
set -euo pipefail
build=$1
name=desktop-tool
source "$(dirname "$0")/under-wine.sh"

if [ -z "${DISPLAY:-}" ]; then
    echo "desktop-tool: no display; skipped"
    exit 77
fi

title='^Tarvik Brevane$'
chooser='^Choose an image file\.$'

# The controller's device directory and picture, apart from the user's own.
scratch=$(mktemp -d)
windowsPath() { echo "Z:$1" | tr '/' '\\'; }
KELHIDCOM_DEVICE_DIR=$(windowsPath "$scratch/devices")
export KELHIDCOM_DEVICE_DIR
mkdir "$scratch/devices" "$scratch/state"

# What the screen showed when a check failed, for whoever looks into it; then nothing started
# here is left running.
finish() {
    [ $? -eq 0 ] || import -window root "$build/desktop-tool-failure.png" 2>/dev/null
    for job in $(jobs -p); do
        stop "$job"
    done
    rm -rf "$scratch"
}
trap finish EXIT
# The visible windows of a title. One search walks the window tree while Wine may be making or
# destroying windows of another process, and can miss a window then: an answer counts only when
# two searches a moment apart give it.
windows() {
    local first second
    first=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | sort -u)
    sleep 0.2
    second=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | sort -u)
    [ "$first" = "$second" ] && echo "$first"
}
# One visible window of a title; fails when none is found within a few seconds.
window() {
    local found tries=0
    until found=$(windows "$1") && [ -n "$found" ]; do
        [ $((tries += 1)) -lt 10 ] || return 1
    done
    echo "$found" | head -n 1
}
shown() { local found; found=$(windows "$1") && [ -n "$found" ]; }
gone() { local found; found=$(windows "$1") && [ -z "$found" ]; }
single() { local found; found=$(windows "$1") && [ "$(echo "$found" | grep -c .)" -eq 1 ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }

# The colour at a point of the screen, as "R G B" (0 to 255).
colourAt() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -nE 's/^0,0: \(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p'
}

# The top left of the tool's window ($toolWindow, found once it is the only one) on the screen.
origin() {
    local x y
    eval "$(xdotool getwindowgeometry --shell "$toolWindow")"
    x=$X
    y=$Y
    echo "$x $y"
}

# The Open button's middle: the component lies 1 pixel in from the window's left edge and under
# its 26-pixel title bar (and a 1-pixel border); the button is at 60, 190, 80 x 32.
clickOpen() {
    read -r x y < <(origin)
    xdotool mousemove $((x + 1 + 100)) $((y + 27 + 206)) click 1
}

# The preview's upper middle (the frame is at 180, 110, 240 x 240; the sample's sky is there).
previewShowsSky() {
    local x y r g b
    read -r x y < <(origin)
    read -r r g b < <(colourAt $((x + 1 + 300)) $((y + 27 + 110 + 60)))
    [ -n "${b:-}" ] && [ "$b" -gt $((r + 40)) ]
}

# No tool runs: the request has nowhere to go.
set +e
run "$build/brevane-cli.exe" quit 2>/dev/null
status=$?
set -e
[ $status -eq 1 ] || fail "brevane-cli.exe quit without a tool ended with $status, not 1"

run "$build/brevane.exe" &
tool=$!
within 60 shown "$title" || fail "no window titled Tarvik Brevane"

# A second copy ends at once, without a window; the first goes on.
run "$build/brevane.exe" &
second=$!
within 60 ended $second || fail "a second copy kept running"
wait $second || fail "the second copy failed"
within 10 single "$title" || fail "not one window titled Tarvik Brevane"
toolWindow=$(window "$title") || fail "the window titled Tarvik Brevane went"

# A picture, opened through the dialog, shows in the preview.
clickOpen
within 60 shown "$chooser" || fail "no file dialog after Open"
# Without a window manager the keys go to the window under the pointer, and from there to the
# active window's focused control. The dialog comes up active, with the keyboard in its name field,
# unless the tool's window took the activation back (a race with the click on Open): a click on
# the dialog's title bar makes it active. Keys that went elsewhere are lost, so the name is typed
# again (over what the field holds) until the dialog takes it.
sample=$(windowsPath "$here/data/sample.png")
openSample() {
    gone "$chooser" && return 0
    local dialog
    dialog=$(window "$chooser") || return 1
    xdotool mousemove --window "$dialog" 200 8 click 1
    xdotool key End shift+Home
    xdotool type --delay 10 "$sample"
    xdotool key Return
    within 10 gone "$chooser"
}
within 60 openSample || fail "the file dialog stayed open"
within 60 previewShowsSky || fail "the preview does not show the picture"

# The controller comes; Transfer, once the tool has seen it, sends the picture as convert makes it,
# and the status line (white, as every normal status) says so.
run "$build/brevane-cli.exe" convert "$sample" -o "$(windowsPath "$scratch/converted.jpg")" ||
    fail "brevane-cli.exe convert failed"
run "$build/tarvik-sim.exe" --headless --state-dir "$(windowsPath "$scratch/state")" >/dev/null &
within 60 test -f "$scratch/devices/8-tarvik.pipe" || fail "tarvik-sim.exe did not start"
stored=$scratch/state/picture.jpg
# Transfer is enabled once the tool has seen the controller; clicks before that do nothing.
clickTransfer() {
    [ -f "$stored" ] && return 0
    read -r x y < <(origin)
    xdotool mousemove $((x + 1 + 300)) $((y + 27 + 430)) click 1
    return 1
}
within 60 clickTransfer || fail "no picture reached the controller after Transfer"
within 60 cmp -s "$stored" "$scratch/converted.jpg" ||
    fail "the controller keeps other bytes than convert makes"
# The status line's text: some of its pixels white, none red.
statusLine() {
    local x y
    read -r x y < <(origin)
    import -window root -crop "160x240+$((x + 1 + 430))+$((y + 27 + 110))" -depth 8 txt:- 2>/dev/null
}
statusSaysSuccess() {
    local pixels
    pixels=$(statusLine)
    grep -q '#FFFFFF' <<<"$pixels" && ! grep -qE '#(F[0-9A-F]|E[0-9A-F])0000' <<<"$pixels"
}
within 60 statusSaysSuccess || fail "the status line shows no success"
import -window root "$build/desktop-tool-transfer.png" 2>/dev/null

# The quit request closes the open dialog, then the tool.
clickOpen
within 60 shown "$chooser" || fail "no file dialog after the second Open"
run "$build/brevane-cli.exe" quit || fail "brevane-cli.exe quit failed while the tool ran"
within 60 gone "$chooser" || fail "the quit request left the file dialog open"
within 60 ended $tool || fail "the quit request left the tool running"
wait $tool || fail "the tool ended with a failure"

# A copy started after the first has ended runs normally, and quits on request too.
run "$build/brevane.exe" &
tool=$!
within 60 shown "$title" || fail "no window after the first copy had ended"
run "$build/brevane-cli.exe" quit || fail "brevane-cli.exe quit failed"
within 60 ended $tool || fail "the quit request left the second tool running"
wait $tool || fail "the second tool ended with a failure"
echo "desktop-tool: window, picture, one copy, quit request: as expected"
