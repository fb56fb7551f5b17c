#!/usr/bin/env bash
# The framing, measured: in one process, how long a step of the picture frame (a wheel notch, an
# arrow key, a drag move) takes to its preview picture, and the last step to its device picture,
# on the 24 MP JPEG and the 12 MP PNG of the bench's inputs; the desktop tool's peak memory with the
# 24 MP JPEG zoomed to 32 (goal 160 MiB), its window on a display (Xvfb when there is none); then
# the peak memory of `brevane-cli convert` with framings, on every input, against its bound (64 MiB; for a progressive JPEG 1.1 times
# what libjpeg's djpeg -scale 1/8 needs for it). BENCH_ROUNDS (default 5) rounds of steps.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${JOBS:-$(nproc)}" --target brevane-cli brevane-framing-bench brevane-desktop-memory >/dev/null
cli=build/bench/cli/brevane-cli
inputs=build/bench/inputs
bench/make-inputs "$inputs"
work=$(mktemp -d /tmp/brevane-framing.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== Framing: step to preview, last step to device picture (one thread)"
for input in photo-24mp-o6.jpg photo-12mp.png; do
    build/bench/bench/brevane-framing-bench "$inputs/$input" "${BENCH_ROUNDS:-5}"
done

echo
echo "== Peak memory of the desktop tool, the 24 MP JPEG filled and zoomed to 32"
# Settings and devices of its own, never the user's.
mkdir -p "$work/config" "$work/devices"
XDG_CONFIG_HOME=$work/config KELHIDCOM_DEVICE_DIR=$work/devices \
    scripts/with-display build/bench/bench/brevane-desktop-memory "$inputs/photo-24mp-o6.jpg"

peak() { # <command...>: the median of three peak resident sizes, in KiB
    for _ in 1 2 3; do
        /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
    done | sort -n | sed -n 2p
}

echo
echo "== Peak memory of brevane-cli convert with a framing"
printf '%-24s %-44s %10s %10s  %s\n' input framing peak bound within
for path in "$inputs"/*.*; do
    input=$(basename "$path")
    bound=65536
    if [[ $input == progressive*.jpg ]]; then
        bound=$(( $(peak djpeg -scale 1/8 "$inputs/$input") * 11 / 10 ))
    fi
    for framing in "" "--fill" "--zoom 4 --centre 0.3,0.6" "--fill --zoom 32 --turn 90 --mirror"; do
        # shellcheck disable=SC2086 # the framing is several words
        kib=$(peak "$cli" convert "$inputs/$input" -o "$work/out.jpg" $framing)
        printf '%-24s %-44s %6.1f MiB %6.1f MiB  %s\n' "$input" "${framing:-(none)}" \
            "$(echo "$kib / 1024" | bc -l)" "$(echo "$bound / 1024" | bc -l)" \
            "$([ "$kib" -le "$bound" ] && echo yes || echo NO)"
    done
done
