#!/usr/bin/env python3
"""No file of device/interface/ but the type table compares a type code with
a literal: per-type behaviour is a column or an entry of the table."""
import os
import pathlib
import re
import sys

SOURCE = pathlib.Path(os.environ["VARNIK_SOURCE"]) / "device" / "interface"
TABLES = {"types.cpp"}  # the type table and the table of default names
TYPE = r"(?:\b(?:type|code)\b|\btype\s*\(\s*\)|\w+(?:\.|->)(?:code|type)\b)"
NUMBER = r"-?(?:0[xX][0-9a-fA-F]+|\d+)\b"
PATTERNS = [
    re.compile(TYPE + r"\s*(?:==|!=|<=|>=|<|>)\s*" + NUMBER),
    re.compile(NUMBER + r"\s*(?:==|!=|<=|>=|<|>)\s*" + TYPE),
    re.compile(r"\bswitch\s*\(\s*" + TYPE + r"\s*\)"),
]

found = []
for path in sorted(SOURCE.iterdir()):
    if path.name in TABLES or path.suffix not in {".cpp", ".h", ".def"}:
        continue
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        code = line.split("//", 1)[0]
        if any(p.search(code) for p in PATTERNS):
            found.append(f"{path.name}:{number}: {line.strip()}")
for f in found:
    print(f)
print(f"{len(found)} comparisons of a type code with a literal outside the type table")
sys.exit(1 if found else 0)
