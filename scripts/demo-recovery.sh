#!/usr/bin/env bash
# The main job: a firmware recovery on the simulated box (host build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh" >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host --target recovery_demo fwrescue >/dev/null
exec build/host/tests/recovery/recovery_demo
