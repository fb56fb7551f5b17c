#!/usr/bin/env bash
# Decodes a 100-megapixel, 24-bit bitmap with our decoder and with ImageMagick, each under
# /usr/bin/time -v (wall time and peak memory), and times the refusal of a tiny bitmap with
# a huge header. Needs `scripts/install-deps bench`. BENCH_SIZE="w h" changes the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
read -r width height <<<"${BENCH_SIZE:-10000 10000}"
out=build/bench
mkdir -p "$out"

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" --target decode_bmp >/dev/null
tool=$out/bench/decode_bmp
file=$out/big-${width}x${height}.bmp
[ -f "$file" ] || "$tool" make "$file" "$width" "$height"

measure() { # <label> <command...>
    local log=$out/time.log
    /usr/bin/time -v "${@:2}" >"$out/out.log" 2>"$log" || { cat "$out/out.log" "$log"; return 1; }
    printf '%-14s %8s s wall  %8s MiB peak   %s\n' "$1" \
        "$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = t[n]; if (n > 1) s += 60 * t[n-1]; print s}' "$log")" \
        "$(awk -F': ' '/Maximum resident/ {printf "%.0f", $2 / 1024}' "$log")" \
        "$(head -1 "$out/out.log")"
}

magick=""
for candidate in /usr/bin/convert.im6 /usr/bin/convert-im6.q16 /usr/bin/convert-im6 "$(command -v convert || true)"; do
    if [ -x "$candidate" ] && "$candidate" -version 2>/dev/null | grep -q ImageMagick; then
        magick=$candidate
        break
    fi
done

cat "$file" >/dev/null # both read from the page cache
echo "== ${width} x ${height}, 24 bits ($(stat -c %s "$file") bytes)"
measure "decode_bmp" "$tool" decode "$file"
if [ -n "$magick" ]; then
    # As installed (its policy caps memory at 256 MiB, so large pictures go to a disk cache),
    # and with the caps lifted.
    measure "$(basename "$magick")" "$magick" "$file" -format '%w x %h' info:
    measure "  in memory" "$magick" -limit memory 4GiB -limit map 4GiB "$file" -format '%w x %h' info:
else
    echo "ImageMagick's convert not found: scripts/install-deps bench" >&2
fi
echo "== hostile header"
measure "decode_bmp" "$tool" hostile
