#!/usr/bin/env bash
# One transfer of a 240 x 240 picture of noise, the kind that makes the longest stream, with
# brevane-cli send to tarvik-sim running unpaced: the Windows build's programs under Wine beside
# the Linux programs of the bench preset's build. (No picture reaches stream.sh's 2,984 data
# reports through send: the encoder lowers its quality until the picture fits.) Prints the
# median of BENCH_RUNS (default 5) runs each, from the start of brevane-cli to its end, and the
# same for brevane-cli --version, which is what starting the program costs alone.
set -euo pipefail
cd "$(dirname "$0")/.."
# A Wine program opens its windows (brevane-cli.exe's notice window too) on a display.
[ -n "${DISPLAY:-}" ] || exec scripts/with-display bench/stream-wine.sh "$@"
runs=${BENCH_RUNS:-5}
jobs=${JOBS:-$(nproc)}
for preset in bench windows; do
    cmake --preset $preset >/dev/null
    cmake --build --preset $preset -j "$jobs" --target brevane-cli tarvik-sim >/dev/null
done

work=$(mktemp -d /tmp/brevane-bench.XXXXXX)
sim_pid=
finish() {
    [ -z "$sim_pid" ] || { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }
    rm -rf "$work"
}
trap finish EXIT
mkdir -m 700 "$work/devices"
export KELHIDCOM_DEVICE_DIR=$work/devices
picture=$work/noise.png
head -c $((240 * 240 * 3)) /dev/urandom | convert-im6.q16 -size 240x240 -depth 8 rgb:- "$picture"

milliseconds() {
    local start
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "bench: $* failed" >&2; exit 1; }
    echo $((($(date +%s%N) - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure NAME CLI SIM MARKER
measure() {
    local name=$1 cli=$2 sim=$3 marker=$4 reports sends starts
    "$sim" --headless --pace-us 0 --state-dir "$work/state-$name" >/dev/null 2>&1 &
    sim_pid=$!
    for _ in $(seq 1 600); do [ -e "$work/devices/$marker" ] && break; sleep 0.1; done
    [ -e "$work/devices/$marker" ] || { echo "bench: $sim did not start" >&2; exit 1; }
    reports=$("$cli" send --trace "$picture" 2>&1 >/dev/null | grep -c '^>')
    sends=$(for _ in $(seq "$runs"); do milliseconds "$cli" send "$picture"; done | median)
    starts=$(for _ in $(seq "$runs"); do milliseconds "$cli" --version; done | median)
    kill "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
    rm -f "$work/devices/"*
    printf '%-6s send %6d ms (%d reports written), program start alone %5d ms\n' \
        "$name" "$sends" "$reports" "$starts"
}

echo "brevane-cli send to tarvik-sim, unpaced, median of $runs:"
measure linux build/bench/cli/brevane-cli build/bench/sim/tarvik-sim 8-tarvik.sock
# Each ends its Wine program as the Linux ones end (tests/windows/CMakeLists.txt makes them).
measure wine build/windows/brevane-cli-under-wine build/windows/tarvik-sim-under-wine \
    8-tarvik.pipe
