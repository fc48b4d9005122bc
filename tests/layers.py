#!/usr/bin/python3
# The layers hold: a probe compiled as each library compiles its own sources (the command
# from compile_commands.json) fails to find a header of every folder the library may not
# reach, and only for that reason; a probe including one header of each folder it may reach
# compiles; and no include in the sources leaves its folder with "../" or an absolute path.
# Usage: layers.py BUILD SOURCE
import json
import os
import re
import shlex
import subprocess
import sys

build, source = (os.path.abspath(path) for path in sys.argv[1:3])
roots = os.path.join(build, "include")
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


libraries = sorted(os.listdir(roots))
reach = {lib: sorted(os.listdir(os.path.join(roots, lib))) for lib in libraries}


def first_header(folder):
    headers = sorted(f for f in os.listdir(os.path.join(source, folder)) if f.endswith(".h"))
    return headers[0] if headers else None


# One compile command of each library's own sources, with its output thrown away.
with open(os.path.join(build, "compile_commands.json")) as f:
    entries = json.load(f)
command = {}
for entry in entries:
    args = shlex.split(entry["command"])
    output = args[args.index("-o") + 1]
    for lib in libraries:
        if lib not in command and f"/CMakeFiles/{lib}.dir/" in "/" + output:
            command[lib] = (entry["directory"], args)


def compile_probe(lib, includes, name):
    directory, args = command[lib]
    probe_dir = os.path.join(build, "layerprobes", lib)
    os.makedirs(probe_dir, exist_ok=True)
    probe = os.path.join(probe_dir, name + ".cpp")
    with open(probe, "w") as f:
        f.write("".join(f'#include "{include}"\n' for include in includes))
    out = list(args)
    c = out.index("-c")
    o = out.index("-o")
    out[c + 1] = probe
    out[o + 1] = os.devnull
    out.insert(1, "-fsyntax-only")
    done = subprocess.run(out, cwd=directory, capture_output=True, text=True)
    return done.returncode, done.stderr


probes = 0
for lib in libraries:
    if lib not in command:
        fail(f"{lib}: no compile command in compile_commands.json")
        continue
    allowed = [f"{folder}/{first_header(folder)}" for folder in reach[lib] if first_header(folder)]
    rc, err = compile_probe(lib, allowed, "reachable")
    if rc != 0:
        fail(f"{lib}: a probe including {', '.join(allowed)} does not compile:\n{err}")
    for folder in libraries:
        if folder in reach[lib] or not first_header(folder):
            continue
        header = f"{folder}/{first_header(folder)}"
        rc, err = compile_probe(lib, [header], "includes_" + folder)
        probes += 1
        errors = [line for line in err.splitlines() if "error" in line]
        quoted = re.escape(header)
        missing = re.compile(f"'{quoted}' file not found|{quoted}: No such file or directory")
        if rc == 0:
            fail(f"{lib}: an include of {header} builds")
        elif not errors or not missing.search(errors[0]):
            fail(f"{lib}: an include of {header} fails, but not for the missing header:\n{err}")
    print(f"{lib}: reaches {' '.join(reach[lib])}; the other folders' headers are missing")

# "../" or an absolute path would reach past the include roots.
escape = re.compile(r'^\s*#\s*include\s*["<](\.\./|[^">]*/\.\./|/)')
for folder in sorted(os.listdir(source)):
    top = os.path.join(source, folder)
    if (folder.startswith(".") or not os.path.isdir(top)
            or os.path.exists(os.path.join(top, "CMakeCache.txt"))):
        continue
    for directory, _, files in os.walk(top):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            with open(path, errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if escape.match(line):
                        fail(f"{os.path.relpath(path, source)}:{number}: {line.strip()}")

if failures:
    sys.exit(1)
print(f"{probes} includes up or across the layers fail for the missing header; no include "
      "leaves its folder")
