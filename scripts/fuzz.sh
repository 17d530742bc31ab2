#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time (FUZZ_SECONDS each, default
# 60), its corpus under build/fuzz/corpus/, started from the target's seeds
# in tests/fuzz/seeds/ where it has some.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${FUZZ_SECONDS:-60}
targets=(fuzz_fw_header:4096 fuzz_clkpower_proc:2048)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]%%:*}" -j "${PELMO_JOBS:-$(nproc)}"
for t in "${targets[@]}"; do
  name=${t%%:*} max_len=${t##*:}
  corpus=build/fuzz/corpus/${name#fuzz_}
  mkdir -p "$corpus"
  seeds=tests/fuzz/seeds/${name#fuzz_}
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/
  echo "=== $name"
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 build/fuzz/tests/fuzz/"$name" -max_total_time="$seconds" \
    -detect_leaks=0 -max_len="$max_len" -close_fd_mask=3 -print_final_stats=1 "$corpus" 2>&1 | tail -12
done
