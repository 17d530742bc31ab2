#!/usr/bin/env bash
# Checks that every kernel module's Kbuild file and its CMakeLists.txt build
# the same module from the same sources: each folder that adds a module with
# pelmo_add_kernel_module has a Kbuild file whose obj-m names that module and
# whose <module>-y (or <module>-objs) objects are exactly the module's C and
# assembly sources, and every Kbuild file in the tree belongs to such a
# folder. A source generated in the build folder
# (${CMAKE_CURRENT_BINARY_DIR}/name.c) counts as the object name.o, which the
# Kbuild file lists and makes by a rule of its own. Rules, their recipes and
# conditionals are passed over; the lists are read as the union of every
# branch. Usage: scripts/check-kbuild.sh [tree] (default: this checkout).
set -euo pipefail
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}
exec python3 - "$tree" <<'PY'
import os
import re
import sys

tree = os.path.abspath(sys.argv[1])
SKIP = {".git", ".deps"}
problems = []


def folders():
    for root, dirs, files in os.walk(tree):
        # Build trees (the presets' build/, any folder with a CMake cache) are no sources.
        dirs[:] = sorted(
            d for d in dirs
            if d not in SKIP
            and not (root == tree and d == "build")
            and not os.path.exists(os.path.join(root, d, "CMakeCache.txt")))
        yield os.path.relpath(root, tree), files


def cmake_modules(text):
    """{module: [objects]} of each pelmo_add_kernel_module call."""
    text = re.sub(r"#[^\n]*", "", text)
    modules = {}
    for m in re.finditer(r"\bpelmo_add_kernel_module\s*\(([^)]*)\)", text):
        words = m.group(1).split()
        if not words:
            continue
        name, sources, keyword = words[0], [], None
        for w in words[1:]:
            if w in ("SOURCES", "LIBS", "INCLUDES"):
                keyword = w
            elif keyword == "SOURCES":
                sources.append(w)
        objects = []
        for s in sources:
            generated = s.startswith("${CMAKE_CURRENT_BINARY_DIR}/")
            if generated:
                s = s[len("${CMAKE_CURRENT_BINARY_DIR}/"):]
            if "${" in s or "$<" in s:
                problems.append(f"{name}: source {s} is not a plain file name, so its object cannot be checked")
            elif s.endswith((".c", ".S")):
                objects.append(s[:-2] + ".o")
        modules[name] = objects
    return modules


def kbuild_modules(text, where):
    """{module: [objects]} of a Kbuild file's obj-m and <module>-y lists."""
    text = re.sub(r"#[^\n]*", "", text).replace("\\\n", " ")
    values = {}
    for line in text.splitlines():
        if not line.strip() or line.startswith("\t"):
            continue  # blank, or a rule's recipe
        if re.match(r"\s*(ifeq|ifneq|ifdef|ifndef|else|endif|include|export)\b", line):
            continue
        m = re.match(r"\s*([A-Za-z0-9_$().-]+)\s*(:=|\+=|\?=|=)\s*(.*)$", line)
        if not m:
            if not re.match(r"\s*[^=\s][^=]*:(?!=)", line):
                problems.append(f"{where}: cannot read the line '{line.strip()}'")
            continue  # a rule
        var, op, value = m.groups()
        words = value.split()
        values[var] = values.get(var, []) + words if op == "+=" else words
    modules = {}
    for var, words in values.items():
        if not re.fullmatch(r"obj-(m|\$\(CONFIG_[A-Z0-9_]+\))", var):
            continue
        for w in words:
            if not w.endswith(".o"):
                problems.append(f"{where}: {var} names {w}, not a module object")
                continue
            name = w[:-2]
            parts = values.get(name + "-y", []) + values.get(name + "-objs", [])
            modules[name] = parts or [name + ".o"]
    return modules


checked = 0
for folder, files in folders():
    cmake = cmake_modules(open(os.path.join(tree, folder, "CMakeLists.txt")).read()) if "CMakeLists.txt" in files else {}
    has_kbuild = "Kbuild" in files
    if not cmake and not has_kbuild:
        continue
    if not has_kbuild:
        problems.append(f"{folder}: CMakeLists.txt adds the module(s) {', '.join(sorted(cmake))} but there is no {folder}/Kbuild")
        continue
    kbuild = kbuild_modules(open(os.path.join(tree, folder, "Kbuild")).read(), f"{folder}/Kbuild")
    for name in sorted(set(cmake) | set(kbuild)):
        if name not in kbuild:
            problems.append(f"{folder}: module {name} is in CMakeLists.txt but not in the Kbuild file's obj-m")
        elif name not in cmake:
            problems.append(f"{folder}: module {name} is in the Kbuild file's obj-m but CMakeLists.txt does not add it")
        else:
            only_kbuild = sorted(set(kbuild[name]) - set(cmake[name]))
            only_cmake = sorted(set(cmake[name]) - set(kbuild[name]))
            if only_kbuild:
                problems.append(f"{folder}: {name}: Kbuild lists {' '.join(only_kbuild)}, which CMakeLists.txt does not build")
            if only_cmake:
                problems.append(f"{folder}: {name}: CMakeLists.txt builds {' '.join(only_cmake)}, which Kbuild does not list")
            for dup in sorted({o for o in kbuild[name] if kbuild[name].count(o) > 1}):
                problems.append(f"{folder}: {name}: Kbuild lists {dup} twice")
            checked += 1

for p in problems:
    print(f"check-kbuild: {p}", file=sys.stderr)
if problems:
    sys.exit(1)
print(f"check-kbuild: {checked} module(s), Kbuild and CMake sources in step")
PY
