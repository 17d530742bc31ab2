#!/usr/bin/env bash
# Builds the host preset and runs every benchmark program (bench_*) it has.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh" >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" >/dev/null
find build/host -type f -name 'bench_*' -perm -u+x | sort | while read -r bench; do
  echo "=== $(basename "$bench")"
  "$bench"
done
