#!/usr/bin/env python3
"""libQuorin.so exports exactly the names of device/exports.txt, the public
header declares each of them, and the library links no GUI library."""
import os
import re
import subprocess
import sys

SOURCE = os.environ["VARNIK_SOURCE"]
LIB = os.path.join(os.environ["VARNIK_LIB"], "libQuorin.so")
GUI = re.compile(r"wx_|gtk|gdk|X11|cairo|pango")

listed = {line.strip() for line in open(os.path.join(SOURCE, "device/exports.txt")) if line.strip()}
out = subprocess.run(["nm", "-D", "--defined-only", LIB], check=True, capture_output=True, text=True).stdout
exported = {f[-1] for f in (line.split() for line in out.splitlines()) if len(f) >= 3 and f[1] in "TWBDRi"}
header = open(os.path.join(SOURCE, "device/include/varnik/quorin/quorin.h"), encoding="utf-8").read()
declared = set(re.findall(r"\bint32_t\s+(\w+)\s*\(", header))
needed = re.findall(r"Shared library: \[(.*?)\]",
                    subprocess.run(["readelf", "-d", LIB], check=True, capture_output=True, text=True).stdout)

problems = []
if listed - exported:
    problems.append("listed but not exported: %s" % sorted(listed - exported))
if exported - listed:
    problems.append("exported but not listed: %s" % sorted(exported - listed))
if listed - declared:
    problems.append("listed but not declared in quorin.h: %s" % sorted(listed - declared))
gui = [n for n in needed if GUI.search(n)]
if gui:
    problems.append("links GUI libraries: %s" % gui)
print("libQuorin.so: %d exports listed, %d exported" % (len(listed), len(exported)))
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
