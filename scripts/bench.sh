#!/usr/bin/env bash
# Builds the host preset and runs every benchmark; each prints its figures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh" >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" >/dev/null
b=build/host
for bench in tests/recovery/bench_recovery tests/irdecode/irdecode_bench lib/primops/bench/primops_bench \
             tests/spinor/spinor_bench tools/primbench/primbench; do
  echo "=== $(basename "$bench")"
  "$b/$bench"
done
echo "=== hwcipher_speed"
cmake --build --preset host --target hwcipher_speed
