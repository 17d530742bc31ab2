#!/usr/bin/env bash
# Builds every configuration and runs every suite: the format check and each
# scripts/check-*.sh, host, host with AddressSanitizer and UBSan, the mipsel
# box build under qemu-user, and the fuzz targets for a bounded time.
#
# Every suite runs whatever became of the ones before it. Each prints its
# result as it ends; a table of them all and one closing line follow:
#   N passed, M failed
# counting each test of a preset, and each other suite (and each preset's
# configure or build when it fails) as one. The exit status is 0 only when
# nothing failed. PELMO_JOBS sets the parallel jobs (default: every core).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${PELMO_JOBS:-$(nproc)}
passed=0
failed=0
table=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT

record() { # suite passed failed
  passed=$((passed + $2))
  failed=$((failed + $3))
  table+=("$(printf '%-22s %6d passed, %d failed' "$1" "$2" "$3")")
  echo "=== $1: $2 passed, $3 failed"
}

# A suite that passes or fails as one: its command's exit status.
run_check() { # suite command...
  echo "=== $1"
  if "${@:2}"; then record "$1" 1 0; else record "$1" 0 1; fi
}

# A preset's configure, build and tests. A failed build still runs the tests
# that were built, so that one broken target hides nothing else.
run_preset() { # preset
  local preset=$1 bad total
  echo "=== $preset"
  if ! cmake --preset "$preset" >/dev/null; then
    record "$preset configure" 0 1
    return
  fi
  if ! cmake --build --preset "$preset" -j "$jobs" -- -k 0; then
    record "$preset build" 0 1
  fi
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  # "100% tests passed, 0 tests failed out of 367"
  read -r bad total < <(sed -n 's/.* \([0-9][0-9]*\) tests failed out of \([0-9][0-9]*\).*/\1 \2/p' "$log" | tail -1)
  if [ -z "${total:-}" ]; then
    echo "test-all: ctest gave no summary for $preset" >&2
    record "$preset tests" 0 1
    return
  fi
  record "$preset" $((total - bad)) "$bad"
}

run_check deps "$top/scripts/install-deps.sh"
run_check format scripts/format.sh --check
for check in scripts/check-*.sh; do
  [ -e "$check" ] || continue
  run_check "$(basename "$check" .sh)" "$check"
done
for preset in host host-san mipsel; do
  run_preset "$preset"
done
run_check fuzz scripts/fuzz.sh

echo "=== all suites"
printf '%s\n' "${table[@]}"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
