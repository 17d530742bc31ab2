#!/usr/bin/env python3
"""Checks one build of the primitives library with readelf: the exported
names and their symbol types, no soname, NEEDED only libc, and which C
library functions it may import."""
import subprocess
import sys

TIMING = ("hs sumit ttxor ttaddt ttaddt2 ttsll3 ttsll13 ttslt ttrot13 ttrotv ttclz ttadd "
          "ttmovn ttmovn1 ttmovn2 ttmovn3 ttlw ttlw1 ttlw2 ttlw3 ttlw4 ttlw5 ttlwd8o8 "
          "ttswd8o8 ttswdr ttslcost ttmul ttmul1 ttmul2 ttsaturate").split()
KERNELS = ("mips_memcopy_std mips_memcopy_std_ua mips_memcopy_std_ua_decr mips_memset "
           "mips_memset_fpu mips_memset_ufpu mips_memcmp mips_memcmp_ua mips_strnlen_c").split()
WRAPPERS = "memcpy_ memcpy_decr s_a_memcpy s_a_memcpy_decr memset_ memcmp_ strnlen_c strnlen bzero".split()
BITS = "swapbits mips32_QXswapBytesUint32 mips32_QXlog2 mips32_QXmovn getbit setbit QXu64divu32".split()
DSP_ONLY = "bex mips_hhblend crc32_tab crc32a sha256_init sha256_input sha256_done sha256_run".split()

LITE = {name: "FUNC" for name in KERNELS + WRAPPERS + BITS + TIMING}
DSP = dict(LITE, **{name: "FUNC" for name in DSP_ONLY}, sha256_round_constants="OBJECT")
PLAINC = dict({name: "FUNC" for name in TIMING + ["strnlen_c", "swapbits", "bex", "crc32a",
                                                  "sha256_init", "sha256_input", "sha256_done",
                                                  "hhblend"]}, crc32_tab="OBJECT")

BUILDS = {
    "dsp": (DSP, 64, {"memcpy", "memset"}),
    "lite": (LITE, 55, {"memset"}),
    "plainc": (PLAINC, 39, {"memcpy"}),
}
# Weak references that the toolchain's start files add to every library.
TOOLCHAIN_IMPORTS = {"__gmon_start__", "_ITM_registerTMCloneTable", "_ITM_deregisterTMCloneTable",
                     "__cxa_finalize"}


def readelf(tool, *args):
    return subprocess.run([tool, "-W", *args], check=True, capture_output=True, text=True).stdout


def dynamic_symbols(tool, lib):
    exports, imports = {}, set()
    for line in readelf(tool, "--dyn-syms", lib).splitlines():
        f = line.split()
        if len(f) < 8 or not f[0].rstrip(":").isdigit() or f[4] == "LOCAL":
            continue
        name = f[7]
        if f[6] == "UND":
            base = name.split("@")[0]
            if base not in TOOLCHAIN_IMPORTS:
                imports.add(base)
        else:
            exports[name] = (f[3], f[4], int(f[2], 0) if f[2].startswith("0x") else int(f[2]))
    return exports, imports


def main():
    tool, lib, build = sys.argv[1:4]
    want, count, allowed_imports = BUILDS[build]
    assert len(want) == count, (len(want), count)
    failures = []
    exports, imports = dynamic_symbols(tool, lib)
    for name in sorted(set(want) - set(exports)):
        failures.append(f"missing export {name}")
    for name in sorted(set(exports) - set(want)):
        failures.append(f"unexpected export {name}")
    for name, (kind, bind, _) in sorted(exports.items()):
        if name in want and kind != want[name]:
            failures.append(f"{name} is {kind}, want {want[name]}")
        if "@" in name:
            failures.append(f"{name} carries a version")
    if "crc32_tab" in exports and exports["crc32_tab"][2] != 1024:
        failures.append(f"crc32_tab is {exports['crc32_tab'][2]} bytes")
    for name in sorted(imports - allowed_imports):
        failures.append(f"unexpected import {name}")
    dynamic = readelf(tool, "-d", lib)
    if "(SONAME)" in dynamic:
        failures.append("has a soname")
    needed = [l.split("[")[1].rstrip("]") for l in dynamic.splitlines() if "(NEEDED)" in l]
    if needed != ["libc.so.6"]:
        failures.append(f"NEEDED {needed}, want only libc.so.6")
    for f in failures:
        print(f"{lib}: {f}")
    print(f"{lib}: {len(exports)} exports, imports {sorted(imports)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
