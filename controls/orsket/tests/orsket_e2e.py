#!/usr/bin/env python3
"""Drives two value regulators in panel-demo under X: the wheel over one
(three notches make one step, for every regulator of the process together),
the popup on a right click, and a disabled regulator that takes neither and
draws its colours doubled, each channel held at 255."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import panel  # noqa: E402
from varnik_testing.panel import check, xdo, screen  # noqa: E402

check(panel.register("libOrsket.so") == ["DllRegisterServer 0x00000000"], "register libOrsket.so")

demo = panel.Panel("--frame", "400x240")
send, expect, drain, where = demo.send, demo.expect, demo.drain, demo.where

send("create r ORSKET.OrsketCtrl.1 20 20 160 40")
expect(lambda l: l == "created r", "create the first regulator")
send("create s ORSKET.OrsketCtrl.1 20 120 160 40")
expect(lambda l: l == "created s", "create the second regulator")
for name in ("r", "s"):
    for text in ("1 V", "2 V", "5 V"):
        send('call %s AddString "%s"' % (name, text))
send("wait 300")
send("echo ready")
expect(lambda l: l == "ready", "entries added")
rx, ry, rw, rh = where("r")
sx, sy, sw, sh = where("s")
xdo("windowfocus", "--sync", demo.window())


def modifies(name):
    return [l for l in drain(0.6) if l.startswith(name + ": Modify")]


# Button 5 turns the wheel down: the next entry, once for three notches.
xdo("mousemove", rx + rw // 2, ry + rh // 2)
xdo("click", 5)
xdo("click", 5)
check(modifies("r") == [], "two notches move nothing")
xdo("click", 5)
check(modifies("r") == ["r: Modify 1 V"], "the third notch selects the first entry")
for _ in range(3):
    xdo("click", 5)
check(modifies("r") == ["r: Modify 2 V"], "three more select the next")

# One counter for the process: one notch here and two over the other
# regulator move the other one.
xdo("click", 5)
xdo("mousemove", sx + sw // 2, sy + sh // 2)
xdo("click", 5)
xdo("click", 5)
got = [l for l in drain(0.6) if ": Modify" in l]
check(got == ["s: Modify 1 V"], "the second regulator moves on the shared third notch (%s)" % got)

# The popup: the third entry.
send("get r Value")
expect(lambda l: l == "r Value = 2 V", "Value reads the entry")
xdo("mousemove", rx + rw // 2, ry + rh // 2)
xdo("click", 3)
time.sleep(0.6)
for _ in range(3):
    xdo("key", "Down")
xdo("key", "Return")
expect(lambda l: l == "r: Modify 5 V", "the popup's third entry fires Modify 5 V")
send("get r ItemIndex")
expect(lambda l: l == "r ItemIndex = 2", "ItemIndex is 2")

# The screen: the green text, then the disabled picture.
send("put r ClrBgr i4:%d" % 0x102030)
send("wait 300")
send("echo painted")
expect(lambda l: l == "painted", "repaint")
shot = screen()
panel.save_shot("orsket_enabled.png")
inner = [panel.colorref(shot, x, y) for y in range(ry + 3, ry + rh - 3) for x in range(rx + 3, rx + rw - 3)]
check(inner.count(0x102030) > len(inner) // 2, "the background is ClrBgr")
check(inner.count(0x008000) > 20, "the text is green")

send("call r EnaWindow 0")
expect(lambda l: l == "r EnaWindow = 0", "EnaWindow answers 0")
send("wait 300")
send("echo disabled")
expect(lambda l: l == "disabled", "disabled repaint")
shot = screen()
panel.save_shot("orsket_disabled.png")
inner = [panel.colorref(shot, x, y) for y in range(ry + 3, ry + rh - 3) for x in range(rx + 3, rx + rw - 3)]
check(inner.count(0x204060) > len(inner) // 2, "the disabled background is each channel doubled")
check(inner.count(0x00FF00) > 20, "the disabled text 0x8000 is drawn 0x00FF00, not carried into blue")
check(inner.count(0x010000) == 0, "no channel carries into the next")

drain()
xdo("click", 3)
time.sleep(0.6)
xdo("key", "Down")
xdo("key", "Return")
for _ in range(3):
    xdo("click", 4)
check(modifies("r") == [], "a disabled regulator opens no popup and ignores the wheel")

check(demo.quit() == 0, "panel-demo ends cleanly")
panel.finish()
