#!/usr/bin/env python3
"""Builds the standby program's flat image, checks it and embeds it.

  image_tool.py build --tools PREFIX --out DIR [--extra SRC]... [--cflag=F]...
      compiles the program's C sources (binout_*.c beside this tool) as
      MIPS16e and box/binout_entry.S as MIPS32 for a fixed address, with any
      extra sources, links them with box/binout.lds into DIR/binout.elf,
      copies the flat image to DIR/binout.bin, measures the deepest stack
      use into DIR/binout.stack, runs the check below and writes
      DIR/binout_image.c; any violation fails the build.
  image_tool.py check ELF BIN OBJECT...   fails, saying why, unless the image
      is exactly 11408 bytes, enters at offset 0x30 in MIPS32, has every other
      routine in MIPS16e but the MIPS32 support routines, references nothing
      outside itself (no libgcc), uses no gp-relative or GOT addressing, and
      keeps all its working storage inside the image.
  image_tool.py embed BIN OUT.c           writes the image as the read-only
      array `binout` that the clkpower module copies to on-chip memory.
"""
import argparse
import os
import re
import struct
import subprocess
import sys

IMAGE_SIZE = 0x2C90
LINK_ADDR = 0x84000410
ENTRY_OFFSET = 0x30
MIPS32_ROUTINES = {"binout_entry", "binout_sync", "binout_sync_read", "binout_read_count"}
# The stack grows down from the parameter block through local RAM that the
# engine has saved: 0x60000 to 0x605ff.
STACK_BUDGET = 0x600
STO_MIPS16 = 0xF0
SHF_ALLOC = 0x2
SHT_SYMTAB, SHT_NOBITS, SHT_REL, SHT_RELA = 2, 8, 9, 4
STT_FUNC = 2
# gp-relative, GOT and literal-pool-through-gp relocations (MIPS32 and MIPS16).
GP_RELOCS = {
    7: "R_MIPS_GPREL16", 8: "R_MIPS_LITERAL", 9: "R_MIPS_GOT16", 11: "R_MIPS_CALL16",
    12: "R_MIPS_GPREL32", 19: "R_MIPS_GOT_DISP", 20: "R_MIPS_GOT_PAGE", 21: "R_MIPS_GOT_OFST",
    22: "R_MIPS_GOT_HI16", 23: "R_MIPS_GOT_LO16", 30: "R_MIPS_CALL_HI16", 31: "R_MIPS_CALL_LO16",
    101: "R_MIPS16_GPREL", 102: "R_MIPS16_GOT16", 103: "R_MIPS16_CALL16",
}


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 1 or d[5] != 1:
            raise SystemExit(f"binout: {path} is not a 32-bit little-endian ELF file")
        self.path = path
        shoff, = struct.unpack_from("<I", d, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", d, 0x2E)
        self.sections = []
        for i in range(shnum):
            name, typ, flags, addr, off, size, link, info, align, entsize = struct.unpack_from(
                "<10I", d, shoff + i * shentsize)
            self.sections.append(dict(name=name, type=typ, flags=flags, addr=addr, off=off, size=size,
                                      link=link, entsize=entsize))
        strtab = self.sections[shstrndx]
        for s in self.sections:
            s["name"] = self.string(strtab, s["name"])

    def string(self, sec, off):
        start = sec["off"] + off
        return self.data[start:self.data.index(b"\0", start)].decode()

    def symbols(self):
        for s in self.sections:
            if s["type"] != SHT_SYMTAB:
                continue
            strtab = self.sections[s["link"]]
            for off in range(s["off"] + 16, s["off"] + s["size"], 16):
                name, value, size, info, other, shndx = struct.unpack_from("<IIIBBH", self.data, off)
                yield dict(name=self.string(strtab, name), value=value, type=info & 0xF, other=other,
                           shndx=shndx)

    def relocations(self):
        for s in self.sections:
            if s["type"] not in (SHT_REL, SHT_RELA):
                continue
            step = 8 if s["type"] == SHT_REL else 12
            for off in range(s["off"], s["off"] + s["size"], step):
                _, info = struct.unpack_from("<II", self.data, off)
                yield s["name"], info & 0xFF


def check(elf_path, bin_path, objects):
    errors = []
    with open(bin_path, "rb") as f:
        image = f.read()
    if len(image) != IMAGE_SIZE:
        errors.append(f"the image is {len(image)} bytes, not {IMAGE_SIZE}")
    if any(image[:ENTRY_OFFSET]):
        errors.append(f"the first {ENTRY_OFFSET} bytes are not zero")

    elf = Elf(elf_path)
    for s in elf.sections:
        if not s["flags"] & SHF_ALLOC:
            continue
        if s["type"] == SHT_NOBITS:
            errors.append(f"section {s['name']} is not stored in the image (working storage outside it)")
        if s["size"] and (s["addr"] < LINK_ADDR or s["addr"] + s["size"] > LINK_ADDR + IMAGE_SIZE):
            errors.append(f"section {s['name']} lies outside the image")
    syms = list(elf.symbols())
    for sym in syms:
        if sym["shndx"] == 0 and sym["name"]:
            errors.append(f"undefined symbol {sym['name']}")
    funcs = {s["name"]: s for s in syms if s["type"] == STT_FUNC}
    entry = funcs.get("binout_entry")
    if not entry:
        errors.append("no binout_entry")
    else:
        if entry["value"] != LINK_ADDR + ENTRY_OFFSET:
            errors.append(f"binout_entry at offset {entry['value'] - LINK_ADDR:#x}, not {ENTRY_OFFSET:#x}")
    for name, sym in sorted(funcs.items()):
        mips16 = (sym["other"] & STO_MIPS16) == STO_MIPS16
        if name in MIPS32_ROUTINES and mips16:
            errors.append(f"{name} must be MIPS32 code")
        if name not in MIPS32_ROUTINES and not mips16:
            errors.append(f"{name} is MIPS32 code; everything but the entry and support routines is MIPS16e")
    for obj in objects:
        for sec, typ in Elf(obj).relocations():
            if typ in GP_RELOCS:
                errors.append(f"{obj}: {GP_RELOCS[typ]} in {sec} (gp-relative or GOT addressing)")
    if errors:
        for e in errors:
            print(f"binout: {e}", file=sys.stderr)
        raise SystemExit(1)


def embed(bin_path, out_path):
    with open(bin_path, "rb") as f:
        image = f.read()
    lines = ["/* The clock-switch and standby program, built from standby/. */",
             "#include \"binout_image.h\"", "",
             "const unsigned char binout[BINOUT_IMAGE_SIZE] = {"]
    for i in range(0, len(image), 12):
        lines.append("\t" + ", ".join(f"0x{b:02x}" for b in image[i:i + 12]) + ",")
    lines.append("};")
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode:
        sys.stderr.write(r.stdout + r.stderr)
        raise SystemExit(f"binout: {os.path.basename(cmd[0])} failed")
    return r.stdout


def stack_depth(tools, elf_path, su_files):
    """Deepest stack use of binout_run's call tree, from the compiler's
    frame sizes and the calls in the linked code (no indirect calls)."""
    frames = {}
    for su in su_files:
        with open(su) as f:
            for line in f:
                where, size, _ = line.rsplit("\t", 2)
                name = where.rsplit(":", 1)[-1].split(".")[0]
                frames[name] = max(frames.get(name, 0), int(size))
    calls, current = {}, None
    for line in run([tools + "objdump", "-d", elf_path]).splitlines():
        m = re.match(r"^[0-9a-f]+ <([^>]+)>:$", line)
        if m:
            current = m.group(1).split(".")[0]
            calls.setdefault(current, set())
            continue
        m = re.search(r"\tjalx?\s+[0-9a-f]+ <([^>+]+)>", line)
        if m and current:
            calls[current].add(m.group(1).split(".")[0])

    def depth(fn, seen=()):
        if fn in seen:
            raise SystemExit(f"binout: recursion through {fn}: the stack cannot be bounded")
        return frames.get(fn, 0) + max((depth(c, seen + (fn,)) for c in calls.get(fn, ())), default=0)

    for fn in calls:
        depth(fn)
    return depth("binout_run")


def program_sources():
    here = os.path.dirname(os.path.abspath(__file__))
    return [os.path.join(here, "box", "binout_entry.S")] + sorted(
        os.path.join(here, f) for f in os.listdir(here) if re.fullmatch(r"binout_\w+\.c", f))


def kbuild_cflags(here):
    """The box's Kbuild flags for kernel C, from the tree's one list."""
    with open(os.path.join(here, "..", "..", "..", "cmake", "kbuild-cflags.txt")) as f:
        return [line.strip() for line in f if line.startswith("-")]


def build(args):
    tools, out = args.tools, args.out
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    # The box's Kbuild flags for kernel C, with the arch flags of a kernel
    # image (no abicalls, no PIC, no small data, soft float), for a flat
    # program that links against nothing.
    base = (["-EL", "-march=mips32r2", "-Wa,-mips32r2", "-mno-abicalls", "-fno-pic", "-G0", "-msoft-float",
             "-nostdinc", "-nostdlib", "-Os"] + kbuild_cflags(here) +
            ["-Wframe-larger-than=1024", "-Wextra", "-Wno-unused-parameter", "-Werror",
             "-fstack-usage", "-I" + os.path.join(here, "box"), "-I" + here])
    objects, su_files = [], []
    for src in program_sources() + args.extra:
        stem = os.path.splitext(os.path.basename(src))[0]
        obj = os.path.join(out, stem + ".o")
        isa = [] if src.endswith(".S") else ["-mips16"]
        run([tools + "gcc"] + base + isa + args.cflags + ["-c", src, "-o", obj])
        objects.append(obj)
        if not src.endswith(".S"):
            su_files.append(os.path.join(out, stem + ".su"))
    elf, image = os.path.join(out, "binout.elf"), os.path.join(out, "binout.bin")
    run([tools + "ld", "-EL", "-nostdlib", "-T", os.path.join(here, "box", "binout.lds"),
         "-Map", os.path.join(out, "binout.map"), "-o", elf] + objects)
    run([tools + "objcopy", "-O", "binary", "-j", ".image", elf, image])
    check(elf, image, objects)
    depth = stack_depth(tools, elf, su_files)
    if depth > STACK_BUDGET:
        raise SystemExit(f"binout: deepest stack use {depth} bytes passes the {STACK_BUDGET} below the block")
    with open(os.path.join(out, "binout.stack"), "w") as f:
        f.write(f"{depth}\n")
    embed(image, os.path.join(out, "binout_image.c"))


def sources(args):
    print(";".join(program_sources()))


def main(argv):
    if len(argv) > 1 and argv[1] == "build":
        p = argparse.ArgumentParser(prog="image_tool.py build")
        p.add_argument("--tools", required=True, help="cross tool prefix, e.g. mipsel-linux-gnu-")
        p.add_argument("--out", required=True)
        p.add_argument("--extra", action="append", default=[], help="one more source")
        p.add_argument("--cflag", action="append", default=[], dest="cflags", help="one more compiler flag")
        build(p.parse_args(argv[2:]))
    elif len(argv) == 2 and argv[1] == "sources":
        sources(argv)
    elif len(argv) >= 4 and argv[1] == "check":
        check(argv[2], argv[3], argv[4:])
    elif len(argv) == 4 and argv[1] == "embed":
        embed(argv[2], argv[3])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
