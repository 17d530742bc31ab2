#!/usr/bin/env bash
# Builds every configuration and runs every test suite: host, host with
# AddressSanitizer and UBSan, the mipsel box build under qemu-user, and the
# fuzz targets for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"
jobs=$(nproc)
for preset in host host-san mipsel; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
if [ -x "$top/scripts/fuzz.sh" ]; then
  echo "=== fuzz"
  "$top/scripts/fuzz.sh"
fi
echo "=== all suites passed"
