#!/usr/bin/env bash
# Builds the host preset and runs every benchmark; each prints its figures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh" >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" >/dev/null
# The recovery's benchmark also runs the box build's fwrescue under qemu-user.
cmake --preset mipsel >/dev/null
cmake --build --preset mipsel -j "$(nproc)" --target fwrescue boxsim >/dev/null
b=build/host
echo "=== bench_recovery"
"$b/tests/recovery/bench_recovery" --box-build build/mipsel
for bench in tests/irdecode/irdecode_bench lib/primops/bench/primops_bench tests/spinor/spinor_bench \
             tests/clkpower/clkpower_bench tests/clkpower_standby/standby_bench tools/primbench/primbench; do
  echo "=== $(basename "$bench")"
  "$b/$bench"
done
echo "=== hwcipher_speed"
cmake --build --preset host --target hwcipher_speed
