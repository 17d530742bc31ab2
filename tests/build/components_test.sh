#!/usr/bin/env bash
# pelmo_add_components on scratch projects: listed folders are added (also
# when WHEN is false, they count as listed), a misspelt or missing folder
# and a folder left off the list each stop the configuration with a message
# that names it. Usage: components_test.sh <source tree> <scratch folder>
set -uo pipefail
src=$1
scratch=$2
failures=0

# project <name> <top-level list call>: a project with folders a, b and c/d.
project() {
  local p=$scratch/$1
  rm -rf "$p"
  mkdir -p "$p/a" "$p/b" "$p/c/d" "$p/notes"
  cat >"$p/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.25)
project(components_test LANGUAGES NONE)
include($src/cmake/Components.cmake)
$2
CM
  for f in a b c/d; do echo "message(STATUS \"added $f\")" >"$p/$f/CMakeLists.txt"; done
}

# expect <name> <status> <text expected in the output>
expect() {
  local name=$1 status=$2 text=$3 out rc
  out=$(cmake -S "$scratch/$name" -B "$scratch/$name/out" 2>&1)
  rc=$?
  [ "$rc" = 0 ] || rc=1
  # CMake wraps its messages: compare with the line breaks taken out.
  if [ "$rc" != "$status" ] || ! tr -s '[:space:]' ' ' <<<"$out" | grep -qF -- "$text"; then
    echo "FAIL $name: status $rc (expected $status), output:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

project all-listed 'pelmo_add_components(a b c/d)'
expect all-listed 0 "added c/d"

project misspelt 'pelmo_add_components(a bb c/d)'
expect misspelt 1 "lists the component folder 'bb', but there is no"

project left-off 'pelmo_add_components(a c/d)'
expect left-off 1 "has a CMakeLists.txt but is not a listed component: add 'b'"

project when-off 'set(WANTED OFF)
pelmo_add_components(a c/d)
pelmo_add_components(b WHEN WANTED)'
expect when-off 0 "added a"
if grep -q "added b" <<<"$(cmake -S "$scratch/when-off" -B "$scratch/when-off/out" 2>&1)"; then
  echo "FAIL when-off: b was added although WANTED is off" >&2
  failures=$((failures + 1))
fi

project reversed 'set(PELMO_COMPONENT_ORDER reversed CACHE STRING "" FORCE)
pelmo_add_components(a b c/d)'
out=$(cmake -S "$scratch/reversed" -B "$scratch/reversed/out" 2>&1)
if [ "$(grep -o 'added [a-z/]*' <<<"$out" | tr '\n' ' ')" != "added c/d added b added a " ]; then
  echo "FAIL reversed: $out" >&2
  failures=$((failures + 1))
else
  echo "ok   reversed"
fi


[ "$failures" = 0 ]
