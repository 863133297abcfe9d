#!/usr/bin/env python3
"""quillmar on a fresh setup, as a new user starts it: `quillmar --seconds 3`
with empty settings, data and runtime folders, under X. Once the traces are
up, two screenshots a second apart: both channels' colours are on the
oscilloscope screen, and the traces are the same in both (a triggered,
stable picture: only the read-out column on the right may change). The
screenshots stay in the build folder (QUILLMAR_SCREENS) for a look."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing.panel import check, finish, tool  # noqa: E402

CHANNEL1 = (0xF0, 0xE6, 0x8C)  # COLORREF 0x8CE6F0
CHANNEL2 = (0x87, 0xCE, 0xFA)  # COLORREF 0xFACE87
TEMPLATE_W, TEMPLATE_H = 556, 190  # dialog units of the main window
shots = os.environ.get("QUILLMAR_SCREENS") or tempfile.mkdtemp(prefix="quillmar-screens-")
os.makedirs(shots, exist_ok=True)

fresh = tempfile.mkdtemp(prefix="quillmar-fresh-")
runtime = os.path.join(fresh, "run")
os.makedirs(runtime, mode=0o700)
env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1", VARNIK_CONFIG_DIR=os.path.join(fresh, "config"),
           VARNIK_DATA_DIR=os.path.join(fresh, "data"), VARNIK_RUNTIME_DIR=runtime, VARNIK_NONINTERACTIVE="1")
proc = subprocess.Popen([tool("quillmar"), "--seconds", "3"], env=env, stderr=subprocess.PIPE, text=True)


def window():
    end = time.time() + 30
    while time.time() < end and proc.poll() is None:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillmar$"], capture_output=True,
                           text=True)
        if r.stdout.strip():
            return r.stdout.split()[0]
        time.sleep(0.05)
    return None


def geometry(win):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win], capture_output=True, text=True).stdout
    g = dict(line.split("=", 1) for line in out.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def shot(name):
    path = os.path.join(shots, name)
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    return path


def rgb(path, x, y, w, h):
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "rgb:-"],
                         check=True, capture_output=True, timeout=30).stdout
    return [tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)]


def near(colours, c, tolerance=6):
    return any(all(abs(a - b) <= tolerance for a, b in zip(p, c)) for p in colours)


win = window()
check(win is not None, "the main window shows up")
if win is None:
    proc.kill()
    print(proc.communicate()[1], file=sys.stderr)
    finish()
wx, wy, ww, wh = geometry(win)


def du(x, y):
    return wx + x * ww // TEMPLATE_W, wy + y * wh // TEMPLATE_H


# The oscilloscope screen (template 6,1 .. 252,163); its traces take the left
# part, the read-out column the right sixth.
sx0, sy0 = du(6, 1)
sx1, sy1 = du(252, 163)
traces_w = (sx1 - sx0) * 5 // 6
first = None
end = time.time() + 2.5
while time.time() < end and proc.poll() is None:
    p = shot("quillmar-1.png")
    colours = set(rgb(p, sx0, sy0, sx1 - sx0, sy1 - sy0))
    if near(colours, CHANNEL1) and near(colours, CHANNEL2):
        first = p
        break
    time.sleep(0.1)
check(first is not None, "both channels' traces are on the screen")
if first is not None:
    time.sleep(1.0)
    second = shot("quillmar-2.png")
    a = rgb(first, sx0, sy0, traces_w, sy1 - sy0)
    b = rgb(second, sx0, sy0, traces_w, sy1 - sy0)
    differing = sum(1 for p, q in zip(a, b) if p != q)
    check(len(a) == len(b) and len(a) > 0, "the screen area was read")
    # A stable, triggered picture: the traces do not move between the shots.
    check(differing <= len(a) // 1000, "the traces stay where they are a second later (%d of %d pixels differ)"
          % (differing, len(a)))
    check(proc.poll() is None or proc.returncode == 0, "still running at the second shot")
try:
    _, err = proc.communicate(timeout=30)
except subprocess.TimeoutExpired:
    proc.kill()
    _, err = proc.communicate()
check(proc.returncode == 0, "quillmar --seconds 3 ends by itself with 0 (%s): %s" % (proc.returncode, err[-2000:]))
print("screenshots in", shots)
finish()
