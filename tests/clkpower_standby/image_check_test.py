#!/usr/bin/env python3
"""The image build refuses every image that breaks the program's rules:
each bad source below is built beside the program's own, and the build
must fail with the reason named."""
import subprocess
import sys
import tempfile
from pathlib import Path

tool, tools, fixtures = sys.argv[1], sys.argv[2], Path(sys.argv[3])

CASES = [
    ("gp_data.c", ["-G8"], "R_MIPS16_GPREL"),
    ("mips32_code.c", [], "binout_bad_wide is MIPS32 code"),
    ("too_big.c", [], "pass 11408 bytes"),
    ("libgcc_call.c", [], "__udivdi3"),
    ("stash.c", [], "section .stash lies outside the image"),
    ("recursion.c", [], "recursion through binout_bad_depth"),
]


def build(out, extra, cflags):
    cmd = [sys.executable, tool, "build", "--tools", tools, "--out", out] + [f"--extra={e}" for e in extra]
    cmd += [f"--cflag={f}" for f in cflags]
    return subprocess.run(cmd, capture_output=True, text=True)


failures = 0
with tempfile.TemporaryDirectory() as tmp:
    good = build(f"{tmp}/good", [], [])
    if good.returncode != 0:
        print("the program's own image does not build:\n" + good.stderr)
        failures += 1
    elif Path(f"{tmp}/good/binout.bin").stat().st_size != 11408:
        print("the good image is not 11408 bytes")
        failures += 1
    for i, (src, cflags, reason) in enumerate(CASES):
        r = build(f"{tmp}/bad{i}", [str(fixtures / src)], cflags)
        if r.returncode == 0 or reason not in r.stderr:
            print(f"{src}: expected a failed build naming {reason!r}, got rc {r.returncode}:\n{r.stderr}")
            failures += 1
        if Path(f"{tmp}/bad{i}/binout_image.c").exists():
            print(f"{src}: a bad image was embedded")
            failures += 1
    # The check on its own: a truncated image and a non-zero head.
    image = Path(f"{tmp}/good/binout.bin").read_bytes()
    for name, data, reason in [("short", image[:-4], "is 11404 bytes"), ("head", b"\x01" + image[1:], "first 48 bytes")]:
        Path(f"{tmp}/{name}.bin").write_bytes(data)
        r = subprocess.run([sys.executable, tool, "check", f"{tmp}/good/binout.elf", f"{tmp}/{name}.bin"],
                           capture_output=True, text=True)
        if r.returncode == 0 or reason not in r.stderr:
            print(f"check of the {name} image: expected {reason!r}, got rc {r.returncode}: {r.stderr}")
            failures += 1
print(f"{len(CASES) + 3 - failures} of {len(CASES) + 3} image rules held")
sys.exit(1 if failures else 0)
