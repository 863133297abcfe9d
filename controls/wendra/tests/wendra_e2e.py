#!/usr/bin/env python3
"""Drives a 40 x 200 colour scale in panel-demo under X: its bar is read from
the screen row by row and compared with the palette formula (from black, from
blue, in grey levels), then clicks and wheel notches in its zones move the
range and fire the stock mouse events and MouseWheel."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import panel  # noqa: E402
from varnik_testing.panel import check, xdo, screen  # noqa: E402

W, H = 40, 200
TOP, BOTTOM = 2, H - 3  # the bar's rows: TOP to BOTTOM - 1
M = BOTTOM - TOP
FIRST_TICK_X = (W - 3) // 2 - 8  # the bar's columns left of the ticks: 4 to this - 1


def ramp(x):
    return int(math.sqrt(x) * 255.9)


def colour(r, black, external):
    """The bar's colour at r = t / m as (red, green, blue)."""
    if black:
        g = int((1 - r) * 255)
        return g, g, g
    v = 5 * r if external else 4 * r + 1
    part = int(v)
    return [lambda: (0, 0, ramp(v)), lambda: (0, ramp(v - 1), 255), lambda: (0, 255, ramp(3 - v)),
            lambda: (ramp(v - 3), 255, 0), lambda: (255, ramp(5 - v), 0), lambda: (255, 0, 0)][part]()


check(panel.register("libWendra.so") == ["DllRegisterServer 0x00000000"], "register libWendra.so")
demo = panel.Panel("--frame", "200x260")
send, expect, drain, where = demo.send, demo.expect, demo.drain, demo.where
send("create w WENDRA.WendraCtrl.1 20 20 %d %d" % (W, H))
expect(lambda l: l == "created w", "create the colour scale")
wx, wy, ww, wh = where("w")
check((ww, wh) == (W, H), "the scale is 40 x 200")


def compare(label, black, external):
    send("wait 300")
    send("echo " + label)
    expect(lambda l: l == label, label + " repaint")
    shot = screen()
    panel.save_shot("wendra_%s.png" % label)
    wrong = []
    for y in range(TOP, BOTTOM):
        want = colour((BOTTOM - y) / M, black, external)
        for x in range(4, FIRST_TICK_X):
            got = panel.pixel(shot, wx + x, wy + y)
            if tuple(got) != want:
                wrong.append((y, x, tuple(got), want))
    check(not wrong, "%s: every bar row follows the formula (%d wrong, first %s)"
          % (label, len(wrong), wrong[:1]))


compare("external", False, True)
send("call w OnSetExPalette bool:0")
expect(lambda l: l.startswith("w OnSetExPalette = "), "OnSetExPalette answers")
compare("blue", False, False)
send("put w Black 1")
expect(lambda l: l == "w Black ok", "Black is set")
compare("grey", True, False)

# Clicks: the top fifth raises the range by a sixth, the bottom fifth asks for
# automatic scaling; each fires MouseDown and MouseUp.
xdo("windowfocus", "--sync", demo.window())
drain()
zone_y = [TOP + M * z // 5 + M // 10 for z in range(5)]
xdo("mousemove", wx + 20, wy + zone_y[0])
xdo("click", 1)
expect(lambda l: l == "w: MouseDown 1 0 20 %d" % zone_y[0], "a click fires MouseDown")
expect(lambda l: l == "w: MouseUp 1 0 20 %d" % zone_y[0], "and MouseUp")
send("get w Mathly")
expect(lambda l: l == "w Mathly = %r" % (100 / 6), "the top fifth raises the range by a sixth")
xdo("mousemove", wx + 20, wy + zone_y[4])
xdo("click", 1)
send("get w AutoColor")
expect(lambda l: l == "w AutoColor = 1", "the bottom fifth sets AutoColor")
send("get w Mathly")
expect(lambda l: l == "w Mathly = %r" % (100 / 6), "and leaves the range")

# The wheel: the middle fifth zooms out by 2 % about the centre.
drain()
xdo("mousemove", wx + 20, wy + zone_y[2])
xdo("click", 5)
expect(lambda l: l == "w: MouseWheel", "a notch fires MouseWheel")
send("get w Mathdy")
expect(lambda l: l == "w Mathdy = %r" % (100 / 0.9800000190734863), "the middle fifth zooms out by 2 %")
xdo("mousemove", wx + 20, wy + zone_y[4])
xdo("click", 4)
expect(lambda l: l == "w: MouseWheel", "a notch in the bottom fifth fires MouseWheel too")
send("get w Mathdy")
expect(lambda l: l == "w Mathdy = %r" % (100 / 0.9800000190734863), "and changes nothing")

check(demo.quit() == 0, "panel-demo ends cleanly")
panel.finish()
