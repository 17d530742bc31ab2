#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time (FUZZ_SECONDS, default 60).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_fw_header -j "${PELMO_JOBS:-$(nproc)}"
corpus=build/fuzz/corpus/fw_header
mkdir -p "$corpus"
ASAN_OPTIONS=detect_leaks=0 build/fuzz/tests/fuzz/fuzz_fw_header -max_total_time="$seconds" -detect_leaks=0 -max_len=4096 -close_fd_mask=3 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -12
