#!/usr/bin/env python3
"""Runs one primbench command and checks its exit status and output:
a golden report (code addresses masked), one exact line, the last line,
standard error, or one function of a disassembly."""
import argparse
import re
import subprocess
import sys

ADDRESS = re.compile(r"^(#\d+ )(0x)?[0-9a-f]+ \(cck/insn or insngroup\)", re.M)


def mask(text):
    return ADDRESS.sub(r"\1<address> (cck/insn or insngroup)", text)


def function_body(disassembly, name):
    m = re.search(r"^[0-9a-f]+ <" + re.escape(name) + r">:\n(.*?)(?:\n\n|\n[0-9a-f]+ <|\Z)", disassembly, re.S | re.M)
    return m.group(1) if m else None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--golden")
    p.add_argument("--line")
    p.add_argument("--last-line")
    p.add_argument("--stderr")
    p.add_argument("--status", type=int, default=0)
    p.add_argument("--stdout-empty", action="store_true")
    p.add_argument("--disassembly", nargs=2, metavar=("FUNCTION", "REGEX"))
    p.add_argument("command", nargs=argparse.REMAINDER)
    a = p.parse_args()
    cmd = [c for c in a.command if c != "--"]
    r = subprocess.run(cmd, capture_output=True, timeout=280)
    out, err = r.stdout.decode("latin-1"), r.stderr.decode("latin-1")
    failures = []
    if r.returncode != a.status:
        failures.append(f"exit status {r.returncode}, want {a.status}")
    if a.golden:
        with open(a.golden, encoding="latin-1") as f:
            want = f.read()
        got = mask(out)
        if got != want:
            for i, (g, w) in enumerate(zip(got.splitlines(), want.splitlines())):
                if g != w:
                    failures.append(f"line {i + 1}: got {g!r}, want {w!r}")
                    break
            else:
                failures.append(f"{len(got.splitlines())} lines, want {len(want.splitlines())}")
    if a.line and a.line not in out.splitlines():
        failures.append(f"no line {a.line!r}")
    if a.last_line is not None:
        lines = out.rstrip("\n").splitlines()
        if not lines or lines[-1] != a.last_line:
            failures.append(f"last line {lines[-1] if lines else None!r}, want {a.last_line!r}")
    if a.stderr is not None and err.strip() != a.stderr:
        failures.append(f"stderr {err.strip()!r}, want {a.stderr!r}")
    if a.stdout_empty and out:
        failures.append(f"stdout not empty: {out[:200]!r}")
    if a.disassembly:
        body = function_body(out, a.disassembly[0])
        if body is None:
            failures.append(f"no function {a.disassembly[0]}")
        elif not re.search(a.disassembly[1], body, re.M):
            failures.append(f"{a.disassembly[0]} lacks {a.disassembly[1]}:\n{body}")
    for f in failures:
        print(f)
    if failures and not a.golden:
        print(out[-2000:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
