#!/usr/bin/env bash
# Checks the one way folders join the build: no CMakeLists.txt adds a folder
# other than through pelmo_add_components (cmake/Components.cmake), and no
# folder depends on the order in which the folders are added: the host build
# is configured twice, once with every component list in its listed order
# and once with each list reversed, and what the two would build and test
# (targets, compile commands, tests with their commands and properties) is
# compared. Usage: scripts/check-components.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

direct=$(cd "$top" && git ls-files -co --exclude-standard '*CMakeLists.txt' '*.cmake' |
  grep -v '^cmake/Components.cmake$' | xargs grep -n '^[^#]*\badd_subdirectory *(' || true)
if [ -n "$direct" ]; then
  echo "check-components: folders added other than by pelmo_add_components:" >&2
  echo "$direct" >&2
  exit 1
fi

# describe <build folder>: what a configuration would build and test, with
# its own build folder named alike.
describe() {
  {
    ninja -C "$1" -t targets all | sort
    python3 - "$1" <<'PY'
import json, subprocess, sys
build = sys.argv[1]
commands = json.load(open(f"{build}/compile_commands.json"))
for e in sorted(commands, key=lambda e: (e["file"], e.get("output", ""))):
    print(e["file"], e["command"])
tests = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True).stdout)
for t in sorted(tests.get("tests", []), key=lambda t: t["name"]):
    props = sorted((p["name"], json.dumps(p["value"], sort_keys=True)) for p in t.get("properties", []))
    print("test", t["name"], t.get("command"), props)
PY
  } | sed "s|$1|BUILD|g"
}

# The host build and the box build (whose folders take other branches).
for build in host mipsel; do
  toolchain=()
  [ "$build" = mipsel ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/mipsel-linux-gnu.cmake")
  for order in listed reversed; do
    dir=$work/$build-$order
    if ! cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${toolchain[@]}" \
        -DFW_DSA_PUBLIC_KEY=TEST-KEY -DPELMO_COMPONENT_ORDER=$order >"$dir.log" 2>&1; then
      echo "check-components: configuring the $build build with the lists $order failed:" >&2
      cat "$dir.log" >&2
      exit 1
    fi
    describe "$dir" >"$dir.txt"
  done
  if ! diff -u "$work/$build-listed.txt" "$work/$build-reversed.txt" >"$work/$build.diff"; then
    echo "check-components: the $build build differs when the component lists are added in reverse:" >&2
    head -40 "$work/$build.diff" >&2
    exit 1
  fi
  echo "check-components: $build: $(grep -c '^test ' "$work/$build-listed.txt") tests and $(wc -l <"$work/$build-listed.txt") lines of build description alike in both orders"
done
