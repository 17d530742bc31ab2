#!/usr/bin/env bash
# Formats the tree, or with --check lists the files that differ from their
# format and fails. Kernel C (drivers/, the kernel stand-in's headers and C
# sources) takes the kernel's style from drivers/.clang-format; every other
# C and C++ file takes the project's style from .clang-format.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
check=0
[ "${1:-}" = --check ] && check=1

kernel_style() {
  case "$1" in
    drivers/*|platform/kernel/include/*|platform/kernel/src/*.c|platform/kernel/src/*.h|tests/kproc/kblock/*) return 0 ;;
  esac
  return 1
}

bad=0
while IFS= read -r f; do
  if kernel_style "$f"; then style=drivers/.clang-format; else style=.clang-format; fi
  if [ "$check" = 1 ]; then
    if ! clang-format --style="file:$style" "$f" | cmp -s - "$f"; then
      echo "format: $f differs from its format (scripts/format.sh formats it)" >&2
      bad=1
    fi
  else
    clang-format --style="file:$style" -i "$f"
  fi
done < <(git ls-files -co --exclude-standard '*.c' '*.h' '*.cpp' '*.hpp')
exit "$bad"
