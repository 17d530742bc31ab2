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

for order in listed reversed; do
  if ! cmake -S "$top" -B "$work/$order" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DFW_DSA_PUBLIC_KEY=TEST-KEY -DPELMO_COMPONENT_ORDER=$order >"$work/$order.log" 2>&1; then
    echo "check-components: configuring with the lists $order failed:" >&2
    cat "$work/$order.log" >&2
    exit 1
  fi
  # What the configuration produced, with its own build folder named alike.
  {
    ninja -C "$work/$order" -t targets all | sort
    python3 - "$work/$order" <<'PY'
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
  } | sed "s|$work/$order|BUILD|g" >"$work/$order.txt"
done

if ! diff -u "$work/listed.txt" "$work/reversed.txt" >"$work/diff.txt"; then
  echo "check-components: the build differs when the component lists are added in reverse:" >&2
  head -40 "$work/diff.txt" >&2
  exit 1
fi
echo "check-components: $(grep -c '^test ' "$work/listed.txt") tests and $(wc -l <"$work/listed.txt") lines of build description alike in both orders"
