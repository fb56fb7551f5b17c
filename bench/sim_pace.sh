#!/usr/bin/env bash
# Measures tarvik-sim's pacing with the bench preset's build: bench/sim_pace.sh [--pace-us N]
# [--runs N]
# Streams the largest picture (2,984 data reports) as fast as the socket takes it and compares
# the wall time with the floor of one report per slot.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${JOBS:-$(nproc)}" --target sim_pace >/dev/null
exec build/bench/bench/sim_pace "$@"
