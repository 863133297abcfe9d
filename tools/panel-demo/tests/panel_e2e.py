#!/usr/bin/env python3
"""Drives panel-demo under X: registers Tressik and Palvin, hosts both,
clicks, types, turns the wheel, double-clicks and edits the indicator, presses
and right-clicks the button, and checks the event lines and the screen."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import panel  # noqa: E402
from varnik_testing.panel import check, xdo, screen  # noqa: E402

pixel = panel.colorref

for lib, out in zip(("libTressik.so", "libPalvin.so"), panel.register("libTressik.so", "libPalvin.so")):
    check(out == "DllRegisterServer 0x00000000", "register " + lib)

bad = subprocess.run([panel.tool("panel-demo"), "--frame", "640"], capture_output=True, text=True,
                     stdin=subprocess.DEVNULL)
check(bad.returncode != 0 and "--frame" in bad.stderr, "a bad frame size is refused on standard error")

demo = panel.Panel("--frame", "700x460", env={"VARNIK_SHOW_DIALOGS": "1"})
send, expect, drain, where = demo.send, demo.expect, demo.drain, demo.where

send("create t TRESSIK.TressikCtrl.1 20 20 240 40")
expect(lambda l: l == "created t", "create the indicator")
send("create b PALVIN.PalvinCtrl.1 20 100 120 40")
expect(lambda l: l == "created b", "create the button")
for s in ("one", "two", "three"):
    send('call b AddString "%s"' % s)
send("wait 300")
tx, ty, tw, th = where("t")
bx, by, bw, bh = where("b")
win = demo.window()
xdo("windowfocus", "--sync", win)
geometry = subprocess.run(["xdotool", "getwindowgeometry", win], capture_output=True, text=True).stdout
check("700x460" in geometry,
      "the frame has the size given on the command line (" + geometry.split("Geometry:")[-1].strip() + ")")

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
panel.save_shot("disabled.png")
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

# Resizing: the indicator refits its digits to the new height.
send("call t EnaWindow 1")
send("wait 200")
send("echo small")
expect(lambda l: l == "small", "before the resize")
shot = screen()
tall_before = [y for y in range(ty, ty + th) if any(pixel(shot, px, y) == 0x8000 for px in range(tx, tx + tw))]
send("size t 400 76")  # still above the button
expect(lambda l: l == "size t 0x00000000", "size answers S_OK")
check(where("t")[2:] == [400, 76], "the control takes the new size")
send("wait 400")
send("echo resized")
expect(lambda l: l == "resized", "after the resize")
shot = screen()
tall_after = [y for y in range(ty, ty + 76) if any(pixel(shot, px, y) == 0x8000 for px in range(tx, tx + 400))]
check(len(tall_after) > 1.5 * len(tall_before), "the digits grow with the control (%d rows, were %d)"
      % (len(tall_after), len(tall_before)))
send("size t 0 10")
expect(lambda l: l.startswith("error: bad size"), "a size of 0 is refused")

check(demo.quit() == 1, "panel-demo ends with status 1 after the lines it refused")
panel.finish()
