#!/usr/bin/env python3
"""The viewer's core needs no GUI library: the programs built over it alone
(lorvane-load, lorvane-convert and the core's tests) show neither wx, GTK,
GL nor the GUI platform layer in ldd."""
import subprocess
import sys

failures = []
for program in sys.argv[1:]:
    needed = subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout
    gui = [l.strip() for l in needed.splitlines()
           if any(k in l for k in ("libwx", "libVarnikUi", "libgtk", "libGL", "libgdk"))]
    if gui:
        failures.append(f"{program} links a GUI library: {'; '.join(gui)}")
for f in failures:
    print("FAIL " + f)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
