#!/usr/bin/env python3
"""The settings code, linked into a shared library the way the graph control,
the results viewer and the oscilloscope link it, needs no GUI library: ldd
shows neither wx nor the GUI platform layer, and the library loads and runs
its probe without a display."""
import ctypes
import subprocess
import sys

probe = sys.argv[1]
needed = subprocess.run(["ldd", probe], check=True, capture_output=True, text=True).stdout
gui = [line.strip() for line in needed.splitlines() if "libwx" in line or "libVarnikUi" in line or "libgtk" in line]
failures = []
if gui:
    failures.append("links a GUI library: " + "; ".join(gui))
if "libVenmor.so" not in needed:
    failures.append("does not link Venmor")
# A sanitizer build's library needs its runtime loaded first, which python is not.
if "libasan" in needed:
    print("note: sanitizer build, the probe is not loaded")
elif ctypes.CDLL(probe).graphsettingsLinkProbe() != 0:
    failures.append("the probe failed")
for f in failures:
    print("FAIL " + f)
print("ok" if not failures else "%d failures" % len(failures))
sys.exit(1 if failures else 0)
