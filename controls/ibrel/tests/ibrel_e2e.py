#!/usr/bin/env python3
"""Hosts a text display in panel-demo under X and reads it from the screen:
the initial text in green on black inside its sunken frame, then the text
that SetText, the caption and BstrText put there."""
import os
import sys

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import panel  # noqa: E402
from varnik_testing.panel import check, screen  # noqa: E402

check(panel.register("libIbrel.so") == ["DllRegisterServer 0x00000000"], "register libIbrel.so")
demo = panel.Panel("--frame", "300x120")
send, expect, where = demo.send, demo.expect, demo.where
send("create t IBREL.IbrelCtrl.1 20 20 200 40")
expect(lambda l: l == "created t", "create the text display")
x0, y0, w, h = where("t")


def ink(label):
    """The pixels inside the frame that are not the black background."""
    send("wait 300")
    send("echo " + label)
    expect(lambda l: l == label, label + " repaint")
    shot = screen()
    panel.save_shot("ibrel_%s.png" % label)
    return shot, {(x, y) for y in range(2, h - 2) for x in range(2, w - 2)
                  if panel.colorref(shot, x0 + x, y0 + y) != 0}


shot, first = ink("initial")
greens = sum(1 for (x, y) in first if panel.colorref(shot, x0 + x, y0 + y) == 0x008000)
check(greens > 30, "the initial text is green (%d pixels)" % greens)
check(len(first) < (w - 4) * (h - 4) // 2, "on black")
top = {panel.colorref(shot, x0 + x, y0) for x in range(4, w - 4)}
bottom = {panel.colorref(shot, x0 + x, y0 + h - 1) for x in range(4, w - 4)}
check(len(top) == 1 and len(bottom) == 1 and top != bottom, "a frame: one colour above, another below")

send('call t SetText "Пуск"')
expect(lambda l: l == "t SetText = 0", "SetText answers 0")
_, second = ink("settext")
check(second != first and len(second ^ first) > 50, "SetText changes the text on the screen")
send('put t Caption "Пуск и стоп"')
expect(lambda l: l == "t Caption ok", "the caption is set")
_, third = ink("caption")
check(len(third ^ second) > 50, "the caption becomes the shown text")
send("get t BstrText")
expect(lambda l: l == "t BstrText = Пуск и стоп", "BstrText reads the shown text")
send("call t GetMinTextLength")
expect(lambda l: l == "t GetMinTextLength = -1", "no minimum text length")

check(demo.quit() == 0, "panel-demo ends cleanly")
panel.finish()
