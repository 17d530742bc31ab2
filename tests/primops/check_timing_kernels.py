#!/usr/bin/env python3
"""Checks the timing kernels of one build of the primitives library from
its disassembly: every kernel is its set-up, its group repeated the fixed
number of times (instructions in order, registers giving the dependency
pattern), then the return, laid out contiguously."""
import re
import subprocess
import sys

RET = ["jr ra", "nop"]


def rep(group, times):
    return [line.strip() for line in group.split(";")] * times


# name: (set-up, group, repeats, tail)
KERNELS = {
    "hs": ("li t0,1; li t4,5; li t5,6; li t6,7; li t7,8",
           "beqz t4,END; addiu t0,t0,1; beqz t5,END; addiu t1,t1,1; beqz t6,END; addiu t2,t2,1;"
           " beqz t7,END; addiu t3,t3,1", 125, "jr ra; li v0,1000"),
    "sumit": ("move t0,a0; addiu t1,a0,4; addiu t2,a0,8",
              "lw t0,0(t0); lw t1,0(t1); lw t2,0(t2); and t0,t0,a1; and t1,t1,a1; and t2,t2,a1;"
              " addu t0,t0,a0; addu t1,t1,a0; addu t2,t2,a0", 111, "jr ra; li v0,1000"),
    "ttxor": ("", "xor v0,v0,a0", 1000, None),
    "ttaddt": ("", "move v0,a0; lui t0,0x343f", 500, None),
    "ttaddt2": ("", "addu v0,a0,a1; addu t0,a2,a3", 500, None),
    "ttsll3": ("", "sll v0,a0,0x3", 1000, None),
    "ttsll13": ("", "sll v0,a0,0xd", 1000, None),
    "ttslt": ("", "slt v0,a0,a1", 1000, None),
    "ttrot13": ("", "ror v0,a0,0xd", 1000, None),
    "ttrotv": ("", "rorv v0,a0,a1", 1000, None),
    "ttclz": ("", "clz v0,a0; clo t0,a1", 500, None),
    "ttadd": ("", "addu v0,v0,a0", 1000, None),
    "ttmovn": ("", "movn v0,a0,a2", 1000, None),
    "ttmovn1": ("", "move t0,a1; movn v0,a0,a2", 1000, None),
    "ttmovn2": ("", "move t0,a1; xor t1,a1,a3; movn v0,a0,a2", 1000, None),
    "ttmovn3": ("", "move t0,a1; xor t1,a1,a3; xor t2,a0,a3; movn v0,a0,a2", 1000, None),
    "ttlw": ("addiu sp,sp,-4; sw sp,0(sp); move v0,sp", "lw v0,0(v0)", 1000, "jr ra; addiu sp,sp,4"),
    "ttlw1": ("addiu sp,sp,-4; sw sp,0(sp); move v0,sp", "lw t0,0(sp); addu v0,t0,a0", 1000,
              "jr ra; addiu sp,sp,4"),
    "ttlw2": ("addiu sp,sp,-4; sw sp,0(sp); move v0,sp", "lw t0,0(sp); xor t1,a0,a1; xor v0,t0,a0", 1000,
              "jr ra; addiu sp,sp,4"),
    "ttlw3": ("addiu sp,sp,-4; sw sp,0(sp); move v0,sp",
              "lw t0,0(sp); xor t1,a0,a1; xor t2,a2,a3; subu v0,t0,a0", 1000, "jr ra; addiu sp,sp,4"),
    "ttlw4": ("addiu sp,sp,-4; sw sp,0(sp); move v0,sp",
              "lw t0,0(sp); xor t1,a0,a1; addu t2,a2,a3; nor t3,t0,zero; xor v0,t3,a0", 1000,
              "jr ra; addiu sp,sp,4"),
    "ttlw5": ("addiu sp,sp,-4; sw sp,0(sp); move v0,sp",
              "lw t0,0(sp); xor t1,a0,a1; xor t2,a2,a3; nor t3,t0,zero; xor t4,a0,a2; addu v0,t3,a0", 1000,
              "jr ra; addiu sp,sp,4"),
    "ttlwd8o8": ("addiu sp,sp,-32",
                 "lw t0,0(sp); lw t1,4(sp); lw t2,8(sp); lw t3,12(sp); lw t4,16(sp); lw t5,20(sp);"
                 " lw t6,24(sp); lw t7,28(sp)", 125, "jr ra; addiu sp,sp,32"),
    "ttswd8o8": ("addiu sp,sp,-32",
                 "sw t0,0(sp); sw t1,4(sp); sw t2,8(sp); sw t3,12(sp); sw t4,16(sp); sw t5,20(sp);"
                 " sw t6,24(sp); sw t7,28(sp)", 125, "jr ra; addiu sp,sp,32"),
    "ttswdr": ("addiu sp,sp,-32",
               "xor t0,a0,a1; sw a0,0(sp); xor t1,a0,a2; sw a1,4(sp); xor t2,a0,a3; sw a2,8(sp);"
               " sw a0,12(sp); xor t3,a1,a2; sw a3,16(sp); addiu t4,t4,2; sw a1,20(sp); xor t5,a1,a3;"
               " sw t4,24(sp); sw a2,28(sp)", 71, "jr ra; addiu sp,sp,32"),
    "ttslcost": ("li t0,1000", "bnez t0,SELF; addiu t0,t0,-1", 1, None),
    "ttmul": ("", "mul v0,a0,a2", 1000, None),
    "ttmul1": ("", "move t0,a1; mul v0,a0,a2", 1000, None),
    "ttmul2": ("", "move t0,a1; xor t1,a1,a3; mul v0,a0,a2", 1000, None),
    "ttsaturate": ("addiu sp,sp,-8; sw sp,0(sp)",
                   "lw t0,0(sp); addu t1,t0,a0; sw t3,4(sp); and t2,t4,a1; lw t5,0(sp); nor t4,t5,a2;"
                   " pref 0x1,0(sp); xor t3,t0,a3", 125, "jr ra; addiu sp,sp,8"),
}
# Group instructions per call, as the benchmark's table counts them.
GROUP_INSNS = dict({name: 1000 for name in KERNELS}, sumit=999, ttswdr=994, ttslcost=2,
                   ttmovn1=2000, ttmovn2=3000, ttmovn3=4000, ttlw1=2000, ttlw2=3000, ttlw3=4000,
                   ttlw4=5000, ttlw5=6000, ttmul1=2000, ttmul2=3000)


def disassemble(objdump, lib):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", lib], check=True,
                         capture_output=True, text=True).stdout
    funcs, order, current = {}, [], None
    for line in out.splitlines():
        m = re.match(r"^([0-9a-f]+) <([^>]+)>:$", line)
        if m:
            current = m.group(2)
            funcs[current] = (int(m.group(1), 16), [])
            order.append(current)
            continue
        m = re.match(r"^\s+([0-9a-f]+):\s+(\S+)\s*(\S*)", line)
        if m and current:
            funcs[current][1].append((int(m.group(1), 16), m.group(2), m.group(3)))
    # Cut each function at its symbol's size: padding after it is not its code.
    nm = objdump[: -len("objdump")] + "nm"
    sizes = subprocess.run([nm, "-S", "-D", "--defined-only", lib], check=True,
                           capture_output=True, text=True).stdout
    for line in sizes.splitlines():
        f = line.split()
        if len(f) == 4 and f[3] in funcs:
            start, insns = funcs[f[3]]
            funcs[f[3]] = (start, [i for i in insns if i[0] < start + int(f[1], 16)])
    return funcs


def normalise(name, start, insns):
    """Instructions as text; branch targets become END (the kernel's return),
    SELF (the branch itself) or the raw target."""
    end = insns[-2][0] if len(insns) >= 2 else None
    text = []
    for addr, op, args in insns:
        m = re.match(r"^(.*,)?([0-9a-f]+)$", args) if op.startswith("b") else None
        if m:
            target = int(m.group(2), 16)
            label = "SELF" if target == addr else "END" if target == end else hex(target)
            args = (m.group(1) or "") + label
        text.append(f"{op} {args}".strip())
    return text


def main():
    objdump, lib = sys.argv[1:3]
    funcs = disassemble(objdump, lib)
    failures = []
    for name, (setup, group, repeats, tail) in KERNELS.items():
        if name not in funcs:
            failures.append(f"{name}: missing")
            continue
        start, insns = funcs[name]
        want = (rep(setup, 1) if setup else []) + rep(group, repeats) + (rep(tail, 1) if tail else RET)
        if name == "ttslcost":
            want = rep(setup, 1) + rep(group, 1) + RET
        got = normalise(name, start, insns)
        group_len = len(rep(group, 1)) * repeats
        if GROUP_INSNS[name] != group_len:
            failures.append(f"{name}: table gives {group_len} group instructions")
        if got != want:
            first = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want)))
            failures.append(f"{name}: {len(got)} instructions, want {len(want)}; first difference at {first}: "
                            f"{got[first] if first < len(got) else '<end>'} / {want[first] if first < len(want) else '<end>'}")
        addrs = [a for a, _, _ in insns]
        if addrs != list(range(start, start + 4 * len(addrs), 4)):
            failures.append(f"{name}: not contiguous")
    for f in failures:
        print(f"{lib}: {f}")
    print(f"{lib}: {len(KERNELS)} kernels checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
