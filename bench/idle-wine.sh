#!/usr/bin/env bash
# The desktop programs at rest under Wine: brevane.exe and tarvik-sim.exe of the Windows build,
# each alone with its window open and nothing to do, on a display without a window manager and
# then under one (openbox). For each: its share of one core over BENCH_SECONDS (default 20),
# after 10 s to settle, with the Wine server's share beside it; for the tool also the time from
# the quit request (brevane-cli.exe quit) to its end, and whether its window follows a drag of
# its title bar. Goal: the idle tool below 5 % of a core. BREVANE_EXE and TARVIK_SIM_EXE measure
# other builds' programs (each beside its kelhidcom.dll).
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
seconds=${BENCH_SECONDS:-20}
if [ -z "${BREVANE_EXE:-}${TARVIK_SIM_EXE:-}${BREVANE_BENCH_SESSION:-}" ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j "${JOBS:-$(nproc)}" --target Brevane brevane-cli tarvik-sim \
        >/dev/null
fi
build=$here/build/windows
# On a display, in one Wine session of the build's prefix (a program then starts at once).
if [ -z "${BREVANE_BENCH_SESSION:-}" ]; then
    export BREVANE_BENCH_SESSION=1
    exec scripts/with-display scripts/wine-session "$build/wine" bench/idle-wine.sh "$@"
fi
tool=${BREVANE_EXE:-$build/brevane.exe}
sim=${TARVIK_SIM_EXE:-$build/tarvik-sim.exe}
for program in "$tool" "$sim" /usr/bin/openbox /usr/bin/xdotool; do
    [ -x "$program" ] || { echo "bench: $program is missing (make bench builds and installs it)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/brevane-bench.XXXXXX)
runner= wm=
finish() {
    [ -z "$runner" ] || kill "$runner" 2>/dev/null || true
    [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
export WINEPREFIX=$build/wine
windowsPath() { echo "Z:$1" | tr '/' '\\'; }
mkdir "$work/devices" "$work/state"
KELHIDCOM_DEVICE_DIR=$(windowsPath "$work/devices")
export KELHIDCOM_DEVICE_DIR

# The Wine server of this prefix (others may run beside it): its folder is named after the
# prefix's device and inode.
ourServer() {
    local folder candidate
    folder=server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")
    for candidate in $(pgrep -x wineserver64) $(pgrep -x wineserver); do
        if [ "$(basename "$(readlink "/proc/$candidate/cwd")")" = "$folder" ]; then
            echo "$candidate"
            return
        fi
    done
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; } # user and system time of a process
hz=$(getconf CLK_TCK)
share() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%5.1f %%", 100 * t / (hz * s) }'; }
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
origin() { xdotool getwindowgeometry "$1" | sed -nE 's/.*Position: ([0-9-]+),([0-9-]+).*/\1 \2/p'; }

# Drags the window by its title bar 60 pixels to the right and down; says whether it followed.
follows() {
    local x y x2 y2
    read -r x y < <(origin "$1")
    xdotool mousemove $((x + 100)) $((y + 10)) mousedown 1
    for step in 1 2 3 4 5 6; do
        xdotool mousemove $((x + 100 + 10 * step)) $((y + 10 + 10 * step))
        sleep 0.1
    done
    xdotool mouseup 1
    sleep 1
    read -r x2 y2 < <(origin "$1")
    [ $((x2 - x)) -ge 50 ] && [ $((y2 - y)) -ge 50 ] && echo yes || echo no
}

# measure SETTING NAME TITLE PROGRAM [ARGS...]
measure() {
    local setting=$1 name=$2 title=$3 pid server before after serverBefore moved
    shift 3
    scripts/wine-run "$WINEPREFIX" "$@" >/dev/null 2>&1 &
    runner=$!
    for _ in $(seq 600); do [ -n "$(window "$title")" ] && break; sleep 0.1; done
    [ -n "$(window "$title")" ] || { echo "bench: no window of $name" >&2; exit 1; }
    pid=$(pgrep -P "$runner" | head -n 1) # the program itself (wine-run keeps its output)
    server=$(ourServer)
    sleep 10
    before=$(ticks "$pid")
    serverBefore=$(ticks "$server")
    sleep "$seconds"
    after=$(ticks "$pid")
    printf '%-22s %-14s %8s   Wine server %8s' "$setting" "$name" "$(share $((after - before)))" \
        "$(share $(($(ticks "$server") - serverBefore)))"
    if [ "$name" = brevane.exe ]; then
        # The goal: below 5 % of a core, that is fewer ticks than a twentieth of the time's.
        [ $((20 * (after - before))) -lt $((hz * seconds)) ] && printf '   goal met' ||
            printf '   GOAL MISSED'
        moved=$(follows "$(window "$title")")
        local start
        start=$(date +%s%N)
        scripts/wine-run "$WINEPREFIX" "$build/brevane-cli.exe" quit >/dev/null
        while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
        printf '   quit request to end %6d ms   follows a drag: %s' \
            $((($(date +%s%N) - start) / 1000000)) "$moved"
    else
        kill "$pid" # nothing of it is measured after this
    fi
    wait "$runner" 2>/dev/null || true
    runner=
    echo
}

both() {
    measure "$1" brevane.exe '^Tarvik Brevane$' "$tool"
    measure "$1" tarvik-sim.exe '^Tarvik .virtual controller.$' "$sim" --state-dir "$(windowsPath "$work/state")"
}

echo "Idle under Wine, share of one core over $seconds s (goal for the tool: below 5 %):"
both "no window manager"
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
both "openbox"
