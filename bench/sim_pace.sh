#!/usr/bin/env bash
# Measures tarvik-sim's pacing with a release build: bench/sim_pace.sh [--pace-us N] [--runs N]
# Streams the largest picture (2,984 data reports) as fast as the socket takes it and compares
# the wall time with the floor of one report per slot.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBREVANE_BUILD_TESTS=OFF \
      -DBREVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target sim_pace >/dev/null
exec "$build/bench/sim_pace" "$@"
