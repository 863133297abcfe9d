#!/usr/bin/env python3
"""The shared libraries export exactly what their headers declare, and
Holmar and Lexmar link no GUI library."""
import os
import re
import subprocess
import sys

SOURCE = os.environ["VARNIK_SOURCE"]
LIB = os.environ["VARNIK_LIB"]
GUI = re.compile(r"wx_|gtk|gdk|X11|cairo|pango")


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.split() and line.split()[1] in "TWB"}


def needed(library):
    out = subprocess.run(["readelf", "-d", library], check=True, capture_output=True, text=True).stdout
    return re.findall(r"Shared library: \[(.*?)\]", out)


def declared(header, prefix):
    text = open(os.path.join(SOURCE, header), encoding="utf-8").read()
    return set(re.findall(r"VARNIK_API\s+int32_t\s+((?:" + prefix + r")\w*)\s*\(", text))


def check(library, header, prefix, extra=()):
    path = os.path.join(LIB, library)
    names = exported(path)
    want = declared(header, prefix) | set(extra)
    missing = want - names
    stray = {n for n in names if re.match("(?:" + prefix + ")", n)} - want
    ok = not missing and not stray
    print("%s: %d exports declared; missing %s; undeclared %s" % (library, len(want), sorted(missing), sorted(stray)))
    return ok


ok = True
ok &= check("libHolmar.so", "base/holmar/include/holmar/holmar.h", r"kf|CheckAndDownSizeTxtFile")
ok &= check("libLexmar.so", "base/lexmar/include/lexmar/lexmar.h", r"kd")
for lib in ("libHolmar.so", "libLexmar.so"):
    gui = [n for n in needed(os.path.join(LIB, lib)) if GUI.search(n)]
    if gui:
        print("%s links GUI libraries: %s" % (lib, gui))
        ok = False
ui = exported(os.path.join(LIB, "libHolmarUi.so"))
folder = [n for n in ui if "CFolderDialog" in n]
if not any("DoModal" in n for n in folder):
    print("libHolmarUi.so does not export CFolderDialog::DoModal")
    ok = False
sys.exit(0 if ok else 1)
