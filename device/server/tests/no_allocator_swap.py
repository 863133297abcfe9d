#!/usr/bin/env python3
"""No code of the tree replaces libuv's allocator: Debian's one libuv is
shared by every library of a process, and a swap after any loop allocated
would free blocks of one heap into another."""
import os
import pathlib
import sys

root = pathlib.Path(os.environ["VARNIK_SOURCE"])
found = []
for path in root.rglob("*"):
    if path.suffix not in {".c", ".cc", ".cpp", ".h", ".hpp", ".inc"} or "build" in path.parts[len(root.parts):][:1]:
        continue
    if path.name == pathlib.Path(__file__).name:
        continue
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        if "uv_replace_allocator" in line:
            found.append(f"{path.relative_to(root)}:{number}: {line.strip()}")
for f in found:
    print(f)
sys.exit(1 if found else 0)
