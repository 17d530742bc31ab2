#!/usr/bin/env bash
# scripts/test-all.sh on a scratch checkout whose suites are stand-ins
# (install-deps, format, two check scripts, fuzz) and with cmake and ctest
# replaced: every suite runs whatever failed before it, each prints its
# result, one closing line counts them all, and the exit status says
# whether anything failed.
# Usage: test_all_test.sh <source tree> <scratch folder>
set -uo pipefail
src=$1
scratch=$2
failures=0

rm -rf "$scratch"
co=$scratch/checkout
mkdir -p "$co/scripts" "$scratch/bin"
cp "$src/scripts/test-all.sh" "$co/scripts/"
ran=$scratch/ran

# A suite stand-in: logs that it ran, fails when its name is in $FAIL.
for s in install-deps format check-alpha check-beta fuzz; do
  cat >"$co/scripts/$s.sh" <<EOF
#!/usr/bin/env bash
echo $s >>"$ran"
case " \${FAIL:-} " in *" $s "*) exit 1 ;; esac
exit 0
EOF
done
# cmake: a configure or build fails when "<preset>-configure" or
# "<preset>-build" is in $FAIL; ctest reports $CTEST_<preset> as
# "passed failed".
cat >"$scratch/bin/cmake" <<EOF
#!/usr/bin/env bash
if [ "\$1" = --build ]; then what=build preset=\$3; else what=configure preset=\$2; fi
echo "\$preset-\$what" >>"$ran"
case " \${FAIL:-} " in *" \$preset-\$what "*) exit 1 ;; esac
exit 0
EOF
cat >"$scratch/bin/ctest" <<EOF
#!/usr/bin/env bash
preset=\$2
echo "\$preset-tests" >>"$ran"
var=CTEST_\${preset//-/_}
read -r ok bad <<<"\${!var:-5 0}"
echo "\$((ok * 100 / (ok + bad)))% tests passed, \$bad tests failed out of \$((ok + bad))"
[ "\$bad" = 0 ]
EOF
chmod 755 "$co/scripts/"*.sh "$scratch/bin/"*

# expect <name> <status> <closing line> <suites that ran, ' '-joined> <lines the table holds, '|'-joined>
expect() {
  local name=$1 status=$2 closing=$3 suites=$4 rows=$5 out rc got row
  : >"$ran"
  out=$(PATH="$scratch/bin:$PATH" PELMO_JOBS=1 "$co/scripts/test-all.sh" 2>&1)
  rc=$?
  got=$(paste -sd ' ' "$ran")
  local bad=
  [ "$rc" = "$status" ] || bad="status $rc (expected $status)"
  [ "$(tail -1 <<<"$out")" = "$closing" ] || bad="$bad; last line not '$closing'"
  [ "$got" = "$suites" ] || bad="$bad; ran '$got' (expected '$suites')"
  IFS='|' read -ra want_rows <<<"$rows"
  for row in "${want_rows[@]}"; do
    grep -Eq -- "^$row\$" <<<"$out" || bad="$bad; no line '$row'"
  done
  if [ -n "$bad" ]; then
    echo "FAIL $name: $bad; output:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

every="install-deps format check-alpha check-beta host-configure host-build host-tests \
host-san-configure host-san-build host-san-tests mipsel-configure mipsel-build mipsel-tests fuzz"

expect "everything passes" 0 "20 passed, 0 failed" "$every" \
  "deps +1 passed, 0 failed|host +5 passed, 0 failed|mipsel +5 passed, 0 failed|fuzz +1 passed, 0 failed"

FAIL="install-deps check-alpha host-san-build fuzz" CTEST_host="7 2" \
  expect "failures early and late stop nothing" 1 "19 passed, 6 failed" "$every" \
  "=== deps: 0 passed, 1 failed|check-alpha +0 passed, 1 failed|check-beta +1 passed, 0 failed\
|host +7 passed, 2 failed|host-san build +0 passed, 1 failed|host-san +5 passed, 0 failed|fuzz +0 passed, 1 failed"

# A preset that cannot be configured is one failure; the others still run.
FAIL="mipsel-configure" expect "a preset that does not configure" 1 "15 passed, 1 failed" \
  "${every/mipsel-build mipsel-tests /}" "mipsel configure +0 passed, 1 failed"

[ "$failures" = 0 ] && echo "test-all: every case as expected"
[ "$failures" = 0 ]
