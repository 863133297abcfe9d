#!/usr/bin/env python3
"""Drives panel-demo under X: registers Tressik and Palvin, hosts both,
clicks, types, turns the wheel, double-clicks and edits the indicator, presses
and right-clicks the button, and checks the event lines and the screen."""
import os
import queue
import subprocess
import sys
import threading
import time

BIN = os.environ["VARNIK_BIN"]
LIB = os.environ["VARNIK_LIB"]
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


for lib in ("libTressik.so", "libPalvin.so"):
    out = run(os.path.join(BIN, "regsvr"), os.path.join(LIB, lib))
    check(out.strip() == "DllRegisterServer 0x00000000", "register " + lib)

env = dict(os.environ, VARNIK_SHOW_DIALOGS="1", GDK_BACKEND="x11", NO_AT_BRIDGE="1")
demo = subprocess.Popen([os.path.join(BIN, "panel-demo")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        text=True, env=env, bufsize=1)
lines = queue.Queue()
threading.Thread(target=lambda: [lines.put(l.rstrip("\n")) for l in demo.stdout], daemon=True).start()
seen = []


def send(cmd):
    demo.stdin.write(cmd + "\n")
    demo.stdin.flush()


def expect(pred, what, timeout=5.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            line = lines.get(timeout=0.1)
        except queue.Empty:
            continue
        seen.append(line)
        if pred(line):
            return line
    check(False, what + " (saw: " + " | ".join(seen[-8:]) + ")")
    return None


def drain(seconds=0.4):
    end = time.time() + seconds
    got = []
    while time.time() < end:
        try:
            got.append(lines.get(timeout=0.05))
        except queue.Empty:
            pass
    seen.extend(got)
    return got


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)
    time.sleep(0.15)


def where(name):
    send("where " + name)
    line = expect(lambda l: l.startswith("where " + name + " "), "where " + name)
    return [int(v) for v in line.split()[2:]]


def screen():
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    # P6 header: magic, width, height, maxval, each followed by white space
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        parts.append(data[start:pos])
    pos += 1
    w, h = int(parts[1]), int(parts[2])
    return w, data[pos:]


def pixel(shot, x, y):
    w, raw = shot
    i = (y * w + x) * 3
    return raw[i] | (raw[i + 1] << 8) | (raw[i + 2] << 16)  # as a COLORREF


send("create t TRESSIK.TressikCtrl.1 20 20 240 40")
expect(lambda l: l == "created t", "create the indicator")
send("create b PALVIN.PalvinCtrl.1 20 100 120 40")
expect(lambda l: l == "created b", "create the button")
for s in ("one", "two", "three"):
    send('call b AddString "%s"' % s)
send("wait 300")
tx, ty, tw, th = where("t")
bx, by, bw, bh = where("b")
win = run("xdotool", "search", "--name", "Varnik panel").split()[0]
xdo("windowfocus", "--sync", win)

# Find the ones place of the indicator: a wheel turn over it adds exactly 1.
x = tx + 126
value = 1.0
for attempt in range(6):
    xdo("mousemove", x, ty + th // 2)
    xdo("click", 4)
    line = expect(lambda l: l.startswith("t: Modify "), "wheel fires Modify")
    if not line:
        break
    new = float(line.split()[2])
    delta, value = round(new - value, 3), new
    if delta == 1:
        break
    x += 22 if delta > 1 else -22
check(delta == 1, "the wheel steps the place under the pointer")

xdo("click", 1)
xdo("type", "7")
check(expect(lambda l: l.startswith("t: Modify"), "typing a digit fires Modify") == "t: Modify 7",
      "typing 7 over the ones place gives 7")

xdo("click", "--repeat", 2, "--delay", 80, 1)
time.sleep(0.8)
xdo("key", "ctrl+a")
xdo("type", "12.3457")
xdo("key", "Return")
expect(lambda l: l == "t: Modify 12.346", "editing 12.3457 gives Modify 12.346")

# The button: press and release, then pick the second entry from the popup.
drain()
xdo("mousemove", bx + bw // 2, by + bh // 2)
xdo("mousedown", 1)
expect(lambda l: l == "b: Press 1", "press fires Press 1")
xdo("mouseup", 1)
expect(lambda l: l == "b: Press 0", "release fires Press 0")
expect(lambda l: l.startswith("b: MouseUp 1 "), "release fires MouseUp")
expect(lambda l: l == "b: Click", "release fires Click")
xdo("click", 3)
time.sleep(0.6)
xdo("key", "Down")
xdo("key", "Down")
xdo("key", "Return")
expect(lambda l: l == "b: Modify two", "choosing the second entry fires Modify two")
send("get b ItemIndex")
expect(lambda l: l == "b ItemIndex = 1", "ItemIndex is 1")

# The screen: disabled colours, then the highlight bands of a selected digit.
send("call t EnaWindow 0")
send("wait 400")
send("echo painted")
expect(lambda l: l == "painted", "disabled repaint")
shot = screen()
if os.environ.get("VARNIK_SAVE_SHOTS"):
    subprocess.run(["import", "-window", "root", os.environ["VARNIK_SAVE_SHOTS"] + "/disabled.png"])
inner = [pixel(shot, px, py) for py in range(ty + 4, ty + th - 4) for px in range(tx + 4, tx + tw - 4)]
check(inner.count(0xDCDCDC) > len(inner) // 2, "disabled background is 0xDCDCDC")
check(inner.count(0xB4B4B4) > 20, "disabled digits are 0xB4B4B4")

send("call t EnaWindow 1")
send("put t ClrBgr i4:%d" % (0 | (40 << 8) | (100 << 16)))
send("wait 200")
xdo("mousemove", x, ty + th // 2)
xdo("click", 1)
send("wait 400")
send("echo selected")
expect(lambda l: l == "selected", "highlight repaint")
shot = screen()
step = max(255 // 5, 215 // 5, 155 // 5)
for k, m in enumerate((0, 1, 2, 3, 3, 2, 1, 0)):
    if k in (0, 7):
        continue  # under the bevel
    y = ty + (k * th // 8 + (k + 1) * th // 8) // 2
    row = [pixel(shot, px, y) for px in range(x - 8, x + 9)]
    want = min(255, m * step) | (min(255, 40 + m * step) << 8) | (min(255, 100 + m * step) << 16)
    check(want in row, "highlight band %d is 0x%06X" % (k, want))

send("quit")
demo.wait(timeout=10)
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
