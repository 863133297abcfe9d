#!/usr/bin/env python3
"""Drives quillmar under X on the simulated device: the screen shows channel
1's and channel 2's colours, a click on "КАНАЛ 2" takes channel 2's trace
away and a second click brings it back, "ПУСК" stops and starts again,
СПЕКТР opens the spectrum window as a top-level window, Enter leaves the
window open, Escape ends the program, the next start restores the panel
(channel 2 left off stays off), and a second quillmar can then open the device; with "-u" and a block name the window stays hidden."""
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing.panel import check, finish, tool, xdo  # noqa: E402

CHANNEL1 = (0xF0, 0xE6, 0x8C)  # COLORREF 0x8CE6F0
CHANNEL2 = (0x87, 0xCE, 0xFA)  # COLORREF 0xFACE87
TEMPLATE_W, TEMPLATE_H = 556, 190  # dialog units

env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
env.pop("VARNIK_NONINTERACTIVE", None)
proc = subprocess.Popen([tool("quillmar"), "--seconds", "60"], env=env, stderr=subprocess.PIPE, text=True)

def window():
    end = time.time() + 20
    while time.time() < end:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillmar$"], capture_output=True,
                           text=True)
        if r.stdout.strip():
            return r.stdout.split()[0]
        time.sleep(0.2)
    return None

def geometry(win):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win], capture_output=True, text=True).stdout
    g = dict(line.split("=", 1) for line in out.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

def pixels(x, y, w, h):
    """The RGB triples of a screen rectangle, by ImageMagick's import."""
    with tempfile.NamedTemporaryFile(suffix=".rgb") as f:
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8",
                        "rgb:" + f.name], check=True)
        data = open(f.name, "rb").read()
    return {tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)}

def near(colours, c, tolerance=6):
    return any(all(abs(a - b) <= tolerance for a, b in zip(p, c)) for p in colours)

def du(x, y):
    """A point of the template in screen pixels."""
    return wx + x * ww // TEMPLATE_W, wy + y * wh // TEMPLATE_H

def click(x, y):
    px, py = du(x, y)
    xdo("mousemove", px, py)
    xdo("click", 1)
    time.sleep(0.8)

def screen_colours():
    x0, y0 = du(6, 1)
    x1, y1 = du(252, 163)
    return pixels(x0, y0, x1 - x0, y1 - y0)

def settles(test, seconds=5.0):
    """The screen redraws on its own timer: the change is awaited, not assumed after a fixed pause."""
    end = time.time() + seconds
    while True:
        if test(screen_colours()):
            return True
        if time.time() > end:
            return False
        time.sleep(0.2)

win = window()
check(win is not None, "quillmar shows its window")
if win is None:
    proc.kill()
    finish()
wx, wy, ww, wh = geometry(win)
check(settles(lambda c: near(c, CHANNEL1)), "the screen shows channel 1's colour 0x8CE6F0")
check(settles(lambda c: near(c, CHANNEL2)), "the screen shows channel 2's colour 0xFACE87")

click(318 + 27, 9)  # КАНАЛ 2 off
check(settles(lambda c: not near(c, CHANNEL2, 3)), "КАНАЛ 2 released hides channel 2's trace")
click(318 + 27, 9)  # and on again
check(settles(lambda c: near(c, CHANNEL2)), "КАНАЛ 2 pressed shows it again")

click(132 + 30, 168 + 9)  # ПУСК released: acquisition stops
click(132 + 30, 168 + 9)  # and starts again
check(proc.poll() is None and settles(lambda c: near(c, CHANNEL1)), "ПУСК stops and restarts the traces")

# СПЕКТР opens a top-level window of its own (title "Спектр", translated).
click(438 + 27, 168 + 9)
spectrum = None
end = time.time() + 10
while time.time() < end and not spectrum:
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^(Спектр|Spectrum|Espectro)$"],
                       capture_output=True, text=True)
    spectrum = r.stdout.split()[0] if r.stdout.strip() else None
    time.sleep(0.2)
check(spectrum is not None and spectrum != win, "СПЕКТР opens the spectrum window as a window of its own")
if spectrum:
    xdo("windowunmap", spectrum)
click(318 + 27, 9)  # КАНАЛ 2 off: kept by the settings file for the next start

xdo("windowfocus", "--sync", win)
xdo("key", "Return")
time.sleep(0.8)
check(proc.poll() is None, "Enter leaves the window open")
xdo("key", "Escape")
try:
    proc.wait(timeout=10)
except subprocess.TimeoutExpired:
    proc.kill()
err = proc.stderr.read()
check(proc.returncode == 0, "Escape ends quillmar with status 0 (%s; %s)" % (proc.returncode, err.strip()))

# The next start restores the panel: channel 2 stays off.
restarted = subprocess.Popen([tool("quillmar"), "--seconds", "30"], env=env, stderr=subprocess.PIPE, text=True)
win = window()
check(win is not None, "quillmar starts again")
if win is not None:
    wx, wy, ww, wh = geometry(win)
    check(settles(lambda c: near(c, CHANNEL1)) and not near(screen_colours(), CHANNEL2, 3),
          "channel 2 switched off before the exit stays off")
    click(318 + 27, 9)  # and on again for the runs below
    xdo("windowfocus", "--sync", win)
    xdo("key", "Escape")
try:
    restarted.wait(timeout=15)
except subprocess.TimeoutExpired:
    restarted.kill()

again = subprocess.run([tool("quillmar"), "--seconds", "2"], env=dict(env, VARNIK_NONINTERACTIVE="1"),
                       capture_output=True, text=True, timeout=60)
check(again.returncode == 0 and again.stderr.strip() == "",
      "a second quillmar opens the device after the first has ended (%d %s)" % (again.returncode,
                                                                              again.stderr.strip()))

# Automation mode: "-u" with a block name starts hidden. No client made the
# block, so the server control's Activate fails and the program stays in
# normal mode with its window hidden.
hidden = subprocess.Popen([tool("quillmar"), "-u", "0123abcd", "--seconds", "4"], env=env, stderr=subprocess.PIPE,
                          text=True)
time.sleep(2.5)
seen = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillmar$"], capture_output=True, text=True)
check(seen.stdout.strip() == "", "with -u and a block name the window stays hidden")
hidden.wait(timeout=30)
check(hidden.returncode == 0, "the hidden run ends by itself (%d)" % hidden.returncode)

# No device: error 4 goes to the message sink (standard error when
# unattended), the exit sequence runs and the process ends by itself.
SIM_KEY = "SOFTWARE/KYT/Varnik/SimDevices/{6b1f0a00-5d2e-4c31-9a77-0000000000fc}"  # type 13's class
qdev = os.path.join(os.environ["VARNIK_BIN"], "qdev")
subprocess.run([qdev, "set-dword", SIM_KEY, "Count", "0"], check=True, env=env, timeout=30)
alone = subprocess.run([tool("quillmar"), "--seconds", "30"],
                       env=dict(env, VARNIK_NONINTERACTIVE="1", VARNIK_SIM_BT_OSC_SLOTS="0"),
                       capture_output=True, text=True, timeout=60)
check(alone.returncode == 1 and alone.stderr.count("quillmar: ") == 1,
      "without a device quillmar shows one error and ends with status 1 (%d %s)" % (alone.returncode,
                                                                                 alone.stderr.strip()))
subprocess.run([qdev, "set-dword", SIM_KEY, "Count", "1"], check=True, env=env, timeout=30)
program = open(tool("quillmar"), "rb").read()
at = program.find(b"UNIT2_PARAM_SIZE_MAX")
at2 = program.find(b"UNIT2_RESULT_SIZE_MAX")
check(at >= 0 and struct.unpack_from("<I", program, at + 28)[0] == 8 and
      at2 >= 0 and struct.unpack_from("<I", program, at2 + 28)[0] == 200000,
      "the program declares 8 bytes of parameter and 200000 of results for automation clients")
finish()
