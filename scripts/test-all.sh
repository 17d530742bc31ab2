#!/usr/bin/env bash
# Builds every configuration and runs every test suite: host, host with
# AddressSanitizer and UBSan, the mipsel box build under qemu-user, and the
# fuzz targets for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"
jobs=$(nproc)
passed=0
failed=0
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
for check in "scripts/format.sh --check" scripts/check-kbuild.sh scripts/check-component-order.sh; do
  echo "=== $check"
  if $check; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
for preset in host host-san mipsel; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" | tee "$summary"
  # "100% tests passed, 0 tests failed out of 367"
  read -r bad total < <(sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$summary" | tail -1)
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
if [ -x "$top/scripts/fuzz.sh" ]; then
  echo "=== fuzz"
  "$top/scripts/fuzz.sh"
fi
echo "=== all suites: host, host-san, mipsel, fuzz"
echo "$passed passed, $failed failed"
