#!/usr/bin/python3
# Lists the functions longer than a limit (80 lines unless given), in the project's style:
# a function's body opens with a brace alone on its line, under its signature, and closes
# with one at the same indentation. Classes, namespaces, initialisers and control blocks are
# not functions. Usage: long-functions.py ROOT [LIMIT] [FOLDER...]
import os
import re
import sys

root = sys.argv[1]
limit = int(sys.argv[2]) if len(sys.argv) > 2 else 80
folders = sys.argv[3:] or sorted(
    d for d in os.listdir(root)
    if os.path.isdir(os.path.join(root, d)) and not d.startswith((".", "build")))
not_function = re.compile(r"^\s*(class|struct|union|enum|namespace|if|else|for|while|do|switch|"
                          r"try|catch)\b|=\s*$|^\s*\}?\s*$")
for folder in folders:
    for directory, _, files in os.walk(os.path.join(root, folder)):
        if os.path.exists(os.path.join(directory, "CMakeCache.txt")):
            continue
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(directory, name)
            lines = open(path, errors="replace").read().split("\n")
            seen = set()
            for i, line in enumerate(lines):
                if line.strip() != "{" or i == 0:
                    continue
                indent = line[: len(line) - len(line.lstrip())]
                # The signature: the lines of code just above, up to a blank or a comment.
                k = i
                while k > 0 and lines[k - 1].strip() and not lines[k - 1].lstrip().startswith("//"):
                    k -= 1
                signature = " ".join(lines[k:i])
                if k == i or "(" not in signature or not_function.search(lines[k]) or k in seen:
                    continue
                seen.add(k)
                end = i + 1
                while end < len(lines) and lines[end].rstrip() not in (indent + "}", indent + "};"):
                    end += 1
                length = end - k + 1
                if length > limit:
                    print(f"{length:4d} {os.path.relpath(path, root)}:{k + 1}: {lines[k].strip()[:70]}")
