#!/usr/bin/env bash
# The main job: a firmware recovery on the simulated box.
#   scripts/demo-recovery.sh            the host build of fwrescue
#   scripts/demo-recovery.sh --mipsel   the box build, under qemu-user
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
preset=host
[ "${1:-}" = --mipsel ] && preset=mipsel
"$top/scripts/install-deps.sh" >/dev/null
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target recovery_demo fwrescue >/dev/null
demo=build/$preset/tests/recovery/recovery_demo
if [ "$preset" = mipsel ]; then
  exec qemu-mipsel -cpu 74Kf -L /usr/mipsel-linux-gnu "$demo"
fi
exec "$demo"
