#!/usr/bin/env bash
# Builds the streaming benchmark (the bench preset's build) and runs it:
# the largest picture, 2,984 data reports, to a virtual device that takes them as fast as it
# can. Usage: bench/stream.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" --target brevane-stream-bench >/dev/null
build/bench/bench/brevane-stream-bench "${1:-20}" 2> >(grep -v '^JUCE v' >&2)
