#!/usr/bin/env bash
# brevane-cli convert on the benchmark's pictures and the sample: the Windows build's
# brevane-cli.exe under Wine (started as the tests start it, in one Wine session whose server
# stays up, with Wine's imaging component disabled) beside the Linux program of the bench
# preset's build. Prints, for each picture, the
# median wall time of BENCH_RUNS (default 5) runs and the peak memory of each, and the Wine time
# against the Linux time; then what starting brevane-cli.exe --version costs alone under Wine, in
# time and memory.
# BENCH_ONLY (a substring): only the pictures whose name has it.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
# A Wine program may open a window (brevane-cli.exe's notice window) on a display.
[ -n "${DISPLAY:-}" ] || exec scripts/with-display bench/convert-wine.sh "$@"
[ -n "${BREVANE_WINE_SESSION:-}" ] ||
    BREVANE_WINE_SESSION=1 exec scripts/wine-session "$here/build/windows/wine" \
        bench/convert-wine.sh "$@"
runs=${BENCH_RUNS:-5}
jobs=${JOBS:-$(nproc)}
for preset in bench windows; do
    cmake --preset $preset >/dev/null
    cmake --build --preset $preset -j "$jobs" --target brevane-cli >/dev/null
done
bench/make-inputs build/bench/inputs >/dev/null
linux=$here/build/bench/cli/brevane-cli
export WINEPREFIX=$here/build/windows/wine WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;windowscodecs=d"
windows=("$here/scripts/wine-fixed-layout" wine "$here/build/windows/brevane-cli.exe")

work=$(mktemp -d /tmp/brevane-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# runs PROGRAM ARGS...: "MILLISECONDS KIB" of each of the runs, one a line.
runs_of() {
    for _ in $(seq "$runs"); do
        local start
        start=$(date +%s%N)
        # Into files, not pipes: the Wine session's background processes, which the first
        # program starts, inherit them and keep them open.
        /usr/bin/time -o "$work/peak" -f %M "$@" >/dev/null 2>&1
        echo "$((($(date +%s%N) - start) / 1000000)) $(cat "$work/peak")"
    done
}

printf '%-24s %22s %22s %8s\n' picture "linux ms / MiB" "wine ms / MiB" "time"
for input in build/bench/inputs/*.{jpg,png,gif,bmp} data/sample.png; do
    name=$(basename "$input")
    [[ -n "${BENCH_ONLY:-}" && "$name" != *"$BENCH_ONLY"* ]] && continue
    runs_of "$linux" convert "$input" -o "$work/linux.jpg" >"$work/linux"
    runs_of "${windows[@]}" convert "$input" -o "$work/windows.jpg" >"$work/windows"
    cmp -s "$work/linux.jpg" "$work/windows.jpg" ||
        echo "bench: $name: the device pictures differ" >&2
    lt=$(cut -d' ' -f1 "$work/linux" | median)
    lm=$(cut -d' ' -f2 "$work/linux" | median)
    wt=$(cut -d' ' -f1 "$work/windows" | median)
    wm=$(cut -d' ' -f2 "$work/windows" | median)
    printf '%-24s %12d / %7.1f %12d / %7.1f %7.2fx\n' "$name" "$lt" "$(echo "$lm / 1024" | bc -l)" \
        "$wt" "$(echo "$wm / 1024" | bc -l)" "$(echo "$wt / ($lt + 0.5)" | bc -l)"
done
runs_of "${windows[@]}" --version >"$work/start"
start_ms=$(cut -d' ' -f1 "$work/start" | median)
start_kib=$(cut -d' ' -f2 "$work/start" | median)
printf 'brevane-cli.exe --version under Wine, its start alone: %d ms, %.1f MiB (median of %d)\n' \
    "$start_ms" "$(echo "$start_kib / 1024" | bc -l)" "$runs"
