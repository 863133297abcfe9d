#!/usr/bin/env python3
"""The graph control in a host's window: panel-demo registers and creates it
by ProgID, loads two curves through Paint and PaintDouble (arrays passed as
addresses), saves them through SaveGLDataToFile, sees the grid-change event
when the control is resized, and the screen shows the background colour a
property put."""
import csv
import io
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import panel  # noqa: E402
from varnik_testing.panel import check  # noqa: E402

check(panel.register("libBelvar.so") == ["DllRegisterServer 0x00000000"], "register libBelvar.so")

with tempfile.TemporaryDirectory() as tmp:
    demo = panel.Panel("--frame", "700x460")
    send, expect = demo.send, demo.expect
    send("create g BELVAR.BelvarCtrl.1 20 20 400 300")
    expect(lambda l: l == "created g", "create the graph")
    for cmd, answer in (("put g Size 5", None), ("put g Number 2", None),
                        ("call g Paint r4[1,2,3,4,5]", "g Paint = 0"), ("put g Ind 1", None),
                        ("call g PaintDouble [10,20.5,30,40,50]", "g PaintDouble = 0"),
                        ("call g PaintWihtSize r4[1,2] 2", "g PaintWihtSize = -3"),
                        ("call g SetIndexX_lr 1 3", "g SetIndexX_lr = 0"),
                        ("get g Mathlx", "g Mathlx = 25"),
                        ("call g SaveGLDataToFile \"%s\"" % os.path.join(tmp, "g.dtu"), "g SaveGLDataToFile = 0"),
                        ("call g LoadGLDataFromFile \"%s\"" % os.path.join(tmp, "none.dtx"),
                         "g LoadGLDataFromFile = -2")):
        send(cmd)
        if answer:
            expect(lambda l, a=answer: l == a, cmd)
    send("put g ClrFon 255")
    send("wait 400")
    send("size g 300 300")
    send("wait 400")
    expect(lambda l: l == "g: MakeEvent_ChangeRect 1 0", "a narrower grid fires MakeEvent_ChangeRect 1 0")
    x, y, w, h = demo.where("g")
    shot = panel.screen()
    check(panel.colorref(shot, x + 5, y + 5) == 0x0000FF, "the background takes ClrFon")
    # Inside the grid, away from its lines, the background shows as well.
    inside = [panel.colorref(shot, x + w // 2 + dx, y + h // 2 + dy) for dx in range(-6, 7, 3) for dy in range(-6, 7, 3)]
    check(inside.count(0x0000FF) > len(inside) // 2, "inside the grid too")
    check(demo.quit() == 0, "panel-demo ends with status 0")

    text = open(os.path.join(tmp, "g.dtu"), encoding="utf-8-sig", newline="").read()
    rows = [r for r in csv.reader(io.StringIO(text.replace("\r\n", "\n")), delimiter="\t") if r]
    check(rows[-5:] == [["0", "1", "10"], ["25", "2", "20.5"], ["50", "3", "30"], ["75", "4", "40"],
                        ["100", "5", "50"]], "the saved table holds both curves: %r" % rows[-5:])
panel.finish()
