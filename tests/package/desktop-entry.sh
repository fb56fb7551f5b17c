#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate without a single remark.
set -euo pipefail
out=$(desktop-file-validate "$1" 2>&1) || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "desktop-file-validate: $out"; exit 1; }
echo "$1: valid"
