"""Compiles small pieces of kernel C with a module's own compile command
(from the build's compile_commands.json): what a 2.6.32 Kbuild with its
warnings as errors refuses must fail, the control piece must build.
Usage: kernel_flags_test.py <compile_commands.json> <module source> <scratch>"""
import json
import os
import shlex
import subprocess
import sys

commands, source, scratch = sys.argv[1:4]
entry = next((e for e in json.load(open(commands)) if os.path.samefile(e["file"], source)), None)
if entry is None:
    sys.exit(f"no compile command for {source} in {commands}")
args = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]

# The command without its source, object and dependency-file arguments.
base, skip = [], 0
for a in args:
    if skip:
        skip -= 1
    elif a in ("-o", "-c", "-MF", "-MT", "-MQ"):
        skip = 1
    elif a in ("-MD", "-MMD") or a == entry["file"]:
        pass
    else:
        base.append(a)

HEADER = "#include <linux/kernel.h>\n#include <linux/module.h>\n"
CASES = [
    ("control", True, "static int f(void)\n{\n\tint x = 1;\n\n\treturn x;\n}\nint g(void);\nint g(void)\n{\n\treturn f();\n}\n"),
    ("declaration after statement", False, "int g(int a);\nint g(int a)\n{\n\ta++;\n\tint b = a;\n\n\treturn b;\n}\n"),
    ("prototype without (void)", False, "int g();\nint g()\n{\n\treturn 0;\n}\n"),
    ("implicit function declaration", False, "int g(void);\nint g(void)\n{\n\treturn undeclared_call(1);\n}\n"),
    ("C99 for-loop declaration", False, "int g(void);\nint g(void)\n{\n\tint s = 0;\n\n\tfor (int i = 0; i < 3; i++)\n\t\ts += i;\n\treturn s;\n}\n"),
    ("undefined macro in #if", False, "#if NOT_DEFINED_ANYWHERE\n#endif\nint g(void);\n"),
    ("unused variable", False, "int g(void);\nint g(void)\n{\n\tint unused;\n\n\treturn 0;\n}\n"),
    ("the C library's headers", False, "#include <stdio.h>\nint g(void);\n"),
    ("a frame over the kernel's limit", False, "void h(char *p);\nvoid g(void);\nvoid g(void)\n{\n\tchar big[4096];\n\n\th(big);\n}\n"),
]

os.makedirs(scratch, exist_ok=True)
failures = 0
sanitized = any(a.startswith("-fsanitize=address") for a in base)
for name, should_build, body in CASES:
    if name == "a frame over the kernel's limit" and sanitized:
        continue  # instrumented builds leave the frame limit out
    path = os.path.join(scratch, name.replace(" ", "_").replace("(", "").replace(")", "") + ".c")
    with open(path, "w") as f:
        f.write(HEADER + body)
    r = subprocess.run(base + ["-c", path, "-o", path + ".o"], cwd=entry["directory"], capture_output=True, text=True)
    built = r.returncode == 0
    if built != should_build:
        failures += 1
        print(f"FAIL {name}: {'built' if built else 'refused'}, expected {'built' if should_build else 'refused'}")
        print(r.stderr)
    else:
        print(f"ok   {name}: {'built' if built else 'refused'}")
sys.exit(1 if failures else 0)
