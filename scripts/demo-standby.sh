#!/usr/bin/env bash
# Standby on the simulated box: a box whose kernel has clkpower loaded;
# in the box the remote's power key is armed as a wake key and the box is
# sent to standby, which the key, pressed 2.5 s later, ends. Prints what
# ran in the box, the kernel's messages and the front panel as it changed.
# The real standby program runs in the emulated core where the machine has
# the CPU emulator (install-deps puts it there), else its model.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh" >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host --target kproc boxsim clkpower >/dev/null
build=$top/build/host

box=$(mktemp -d "${TMPDIR:-/tmp}/standby-box.XXXXXX")
kernel=
cleanup() {
  [ -z "$kernel" ] || kill "$kernel" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$box"
}
trap cleanup EXIT
mkdir -p "$box/dev"
cat >"$box/chip" <<'EOF'
model 0x4255                 # a VX4255: it resumes after wake-up
wake 2500 ir 0xf708fb04      # the remote's power key, 2.5 s into the standby
EOF

"$build/platform/kproc/kproc" "$box" &
kernel=$!
for _ in $(seq 100); do [ -e "$box/run/kernel.pid" ] && break; sleep 0.05; done
[ -e "$box/run/kernel.pid" ] || { echo "demo-standby: the box's kernel did not start" >&2; exit 1; }

in_box() { # shell command line, run by the box's shell
  echo "box# $1"
  BOXRUN_PRELOAD=$build/platform/box/libboxsim.so "$top/platform/box/boxrun" "$box" /bin/sh -c "$1"
}
in_box_tool() { # a program run in the box directly
  local shown="${*//$build/build/host}"
  echo "box# ${shown//$box/}"
  BOXRUN_PRELOAD=$build/platform/box/libboxsim.so "$top/platform/box/boxrun" "$box" "$@"
}

in_box_tool "$box/sbin/insmod" "$build/drivers/clkpower/clkpower.ko.so"
in_box_tool /bin/cat /proc/pelmoxfreq/freq
in_box 'echo 0xf708fb04 > /proc/pelmoxfreq/ir_table'
in_box 'echo 0x21 > /proc/pelmoxfreq/fip_table'
in_box_tool /bin/cat /proc/pelmoxfreq/ir_table
in_box 'echo standby > /proc/pelmoxfreq/standby'
in_box_tool /bin/dd if=/proc/pelmoxfreq/timer bs=1 status=none

echo
echo "--- the kernel's messages (dmesg)"
cat "$box/dmesg"
echo "--- the front panel (seconds on the box's clock, the seven positions)"
sed 's/^\([0-9.]*\) \(.*\)$/\1  [\2]/' "$box/log/panel.log"
