#!/usr/bin/env bash
# Times a transfer of the largest picture (2,984 data reports) through the hidraw backend
# against a fake USB device (umockdev) and through the virtual backend, and compares them.
# The fake stands in for the kernel, not for a controller: its figure is the backend's own cost
# with umockdev's round trip per report on top; a real full-speed controller takes at most one
# report per millisecond. Usage: bench/hidraw.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBREVANE_BUILD_TESTS=OFF \
      -DBREVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target brevane-hidraw-bench >/dev/null
program=$build/bench/brevane-hidraw-bench
runs=${1:-10}

read -r _ virtual reports < <("$program" virtual "$runs" 2> >(grep -v '^JUCE v' >&2))
read -r _ hidraw _ < <(TMPDIR=$(mktemp -d) umockdev-wrapper "$program" hidraw "$runs" \
                       2> >(grep -v -e '^JUCE v' -e '^kelhidcom: ' >&2))
read -r _ handoff _ < <("$program" handoff "$runs" 2> >(grep -v '^JUCE v' >&2))
awk -v v="$virtual" -v h="$hidraw" -v w="$handoff" -v n="$reports" -v runs="$runs" 'BEGIN {
    printf "largest picture, %d data reports, median of %d transfers through the command thread:\n", n, runs
    printf "  virtual backend (socket device)        %8.1f ms  %8.0f reports/s\n", v, n / v * 1000
    printf "  hidraw backend (fake device, umockdev) %8.1f ms  %8.0f reports/s  (%.1f x virtual)\n", h, n / h * 1000, h / v
    printf "  of which the hidraw writer hand-off    %8.1f ms  %8.0f reports/s  (%.1f us per report)\n", w, n / w * 1000, w * 1000 / n
}'
