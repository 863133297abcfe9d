#!/usr/bin/env python3
"""Drives panel-demo under X with the stand-ins for the viewer's outside
controls: registers the grid, the XY plotter and the data server with regsvr,
hosts each by ProgID (the grid also by its class id), drives every member,
clicks, drags and double-clicks the grid and reads its events, probes the
plotter's picture on the screen with ImageMagick, and checks that an
unregistered class and a removed library answer class-not-registered."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import panel  # noqa: E402
from varnik_testing.panel import check, xdo, screen  # noqa: E402

LIBS = ("libVarnikGrid.so", "libVarnikXYPlotter.so", "libVarnikDataServer.so")
for lib, out in zip(LIBS, panel.register(*LIBS)):
    check(out == "DllRegisterServer 0x00000000", "register " + lib)

demo = panel.Panel("--frame", "900x700")
send, expect, where = demo.send, demo.expect, demo.where


def answer(cmd, want, what=None):
    """Sends `cmd` and checks the line it answers."""
    send(cmd)
    words = cmd.split()
    head = words[1] + " " + words[2] + " "
    line = expect(lambda l: l.startswith(head), what or cmd)
    check(line == want, (what or cmd) + " -> " + str(line))
    return line


def value(cmd):
    send(cmd)
    words = cmd.split()
    line = expect(lambda l: l.startswith(words[1] + " " + words[2] + " "), cmd)
    return line.split(" = ", 1)[1] if line and " = " in line else None


send("create g VARNIKGRID.VarnikGridCtrl.1 10 10 560 300")
expect(lambda l: l == "created g", "create the grid by ProgID")
send("create g2 {0ECD9B64-23AA-11D0-B351-00A0C9055D8E} 600 10 200 100")
expect(lambda l: l == "created g2", "create the grid by its class id")
send("create p VARNIKXYPLOTTER.VarnikXYPlotterCtrl.1 10 330 480 340")
expect(lambda l: l == "created p", "create the plotter by ProgID")
send("create d VARNIKDATASERVER.VarnikDataServerCtrl.1 600 330 45 12")
expect(lambda l: l == "created d", "create the data server by ProgID")

# The grid: every member by DISPID.
answer("put g 4 52", "g 4 ok")
answer("put g 5 0 50", "g 5 ok")
answer("get g 4", "g 4 = 52")
answer("get g 5 0", "g 5 = 50")
answer("put g 47 0", "g 47 ok")
answer("get g 47", "g 47 = 0")
answer('put g 65 3 2 "Ток, мА"', "g 65 ok")
answer("get g 65 3 2", "g 65 = Ток, мА", "a Cyrillic text round trip")
answer('put g 65 52 2 "x"', "g 65 error 0x8002000B", "a row beyond the grid is a bad index")
answer("put g 57 1 0 1000", "g 57 ok")
answer("get g 57 1 0", "g 57 = 1000")
answer("put g 57 1 1 1000", "g 57 error 0x8002000B", "band 1 is a bad index")
answer("put g 4 20000000", "g 4 error 0x8002000B", "more than ten million cells")
row_height = int(value("get g 58 0") or 0)
check(row_height > 0, "row 0 has a height (%d twips)" % row_height)
answer("get g 87 3", "g 87 = %d" % (3 * row_height))
left3 = int(value("get g 88 3") or -1)
check(left3 == 960 + 1000 + 960, "column 3 starts after the widths before it (%d)" % left3)
answer("put g 25 bool:0", "g 25 ok")
answer("put g 25 bool:-1", "g 25 ok")
answer("call g -550", "g -550 = ")
send("wait 300")

# Clicks on the grid, at the pixels the twips give (15 to a pixel at 96 per inch).
gx, gy, gw, gh = where("g")
win = demo.window()
xdo("windowfocus", "--sync", win)


def cell_centre(row, col):
    lefts = [0, 64, 64 + 66, 64 + 66 + 64]
    widths = [64, 66, 64, 64]
    h = row_height // 15
    return gx + lefts[col] + widths[col] // 2, gy + row * h + h // 2


demo.clear()
x, y = cell_centre(3, 2)
xdo("mousemove", x, y)
xdo("click", 1)
expect(lambda l: l == "g: RowColChange", "a click fires RowColChange")
expect(lambda l: l == "g: SelChange", "a click fires SelChange")
expect(lambda l: l == "g: MouseDown 1 0 %d %d" % (x - gx, y - gy), "MouseDown with button 1 at the pixel")
expect(lambda l: l == "g: MouseUp 1 0 %d %d" % (x - gx, y - gy), "MouseUp with button 1 at the pixel")
answer("get g 10", "g 10 = 3")
answer("get g 11", "g 11 = 2")

x0, y0 = cell_centre(3, 1)
x1, y1 = cell_centre(5, 2)
xdo("mousemove", x0, y0)
xdo("mousedown", 1)
xdo("mousemove", (x0 + x1) // 2, (y0 + y1) // 2)
xdo("mousemove", x1, y1)
xdo("mouseup", 1)
answer("get g 12", "g 12 = 5", "a drag ends the selection at row 5")
answer("get g 13", "g 13 = 2", "a drag ends the selection at column 2")
xdo("click", "--repeat", 2, "--delay", 60, 1)
expect(lambda l: l == "g: DblClick", "a double click fires DblClick")
xdo("click", 3)
expect(lambda l: l.startswith("g: MouseUp 2 "), "a right click reaches the grid after its window")
for cmd in ("put g 10 4", "put g 11 3", "put g 12 6", "put g 13 4"):
    answer(cmd, "g %s ok" % cmd.split()[2])
answer("get g 12", "g 12 = 6")

# The plotter: the XY page's settings, titles, formats, points.
for cmd in ('put p 22 "VARNIK"', "put p 23 12", "put p 44 0", "put p 34 bool:0", "put p 32 bool:-1",
            "put p 33 bool:-1", "put p 21 5", "put p 20 4", 'put p 64 "Время, с"', 'put p 65 "Ток, мА"'):
    answer(cmd, "p %s ok" % cmd.split()[2])
for m, want in (("22", "VARNIK"), ("23", "12"), ("44", "0"), ("34", "0"), ("32", "-1"), ("33", "-1"),
                ("21", "5"), ("20", "4"), ("64", "Время, с"), ("65", "Ток, мА")):
    answer("get p " + m, "p %s = %s" % (m, want))
answer('call p 1 "%n %s = %.3f"', "p 1 = 0", "a format with other conversions keeps its floating one")
answer('call p 2 "Y = %.2f мА"', "p 2 = 0")
answer("put p 19 0", "p 19 ok")
answer("call p 43 r4[0,1,2] r4[0,1,4]", "p 43 = -1", "a point count of 0 takes nothing")
answer("put p 19 3", "p 19 ok")
answer("get p 19", "p 19 = 3")
answer("call p 43 ptr:0 r4[0,1,4]", "p 43 = -1", "a null array takes nothing")
answer("call p 43 i4:5 r4[0,1,4]", "p 43 error 0x80020005", "an address in 32 bits is a type mismatch")
answer("call p 43 r4[0,1,2] r4[0,1,4]", "p 43 = 3")
answer("call p 55", "p 55 = 3")
answer("call p 70 1 bool:-1", "p 70 = 1")
answer("call p 71", "p 71 = 1")
answer("get p 18", "p 18 = 1")
answer("call p 70 7 bool:-1", "p 70 = -1", "a position beyond the points")
send("wait 500")
send("echo drawn")
expect(lambda l: l == "drawn", "the plotter repainted")

px, py, pw, ph = where("p")
shot = screen()
panel.save_shot("xyplotter.png")
f = (12 * 96 + 36) // 72
left, top, right, bottom = 70 + 0, 2 * f + 8, pw - f, ph - 2 * f - 12
left = 4 * f + 6


def blue_near(x, y, r=3):
    for yy in range(y - r, y + r + 1):
        for xx in range(x - r, x + r + 1):
            red, green, b = panel.pixel(shot, px + xx, py + yy)
            if b > 200 and red < 90 and green < 90:
                return True
    return False


def scaled(xv, yv):
    return (round(left + xv / 2.0 * (right - left)), round(bottom - yv / 4.0 * (bottom - top)))


for xv, yv in ((0, 0), (1, 1), (2, 4), (0.5, 0.5), (1.5, 2.5)):
    sx, sy = scaled(xv, yv)
    check(blue_near(sx, sy), "the line passes through (%g, %g) at pixel (%d, %d)" % (xv, yv, sx, sy))
sx, sy = scaled(1.5, 0.5)
check(not blue_near(sx, sy, 1), "no line where there is no point")


def inked(x0, y0, x1, y1):
    n = 0
    for yy in range(y0, y1):
        for xx in range(x0, x1):
            if panel.pixel(shot, px + xx, py + yy) != (255, 255, 255):
                n += 1
    return n


check(inked((left + right) // 2 - 40, bottom + f + 6, (left + right) // 2 + 40, bottom + 2 * f + 6) > 20,
      "the X title is drawn under the plot")
check(inked(2, (top + bottom) // 2 - 30, 2 + f, (top + bottom) // 2 + 30) > 20, "the Y title is drawn beside the plot")
check(inked(left, 4, left + 200, 4 + f) > 20, "the read-out is drawn above the plot")

# The data server: no member at all.
answer("call d 1", "d 1 error 0x80020003")
answer("get d 0", "d 0 error 0x80020003")
answer("put d 4 1", "d 4 error 0x80020003")
check(demo.quit() == 0, "panel-demo ends with status 0")

# Unregistered and removed: the layer's class-not-registered error.
subprocess.run([panel.tool("regsvr"), "-u", os.path.join(os.environ["VARNIK_LIB"], "libVarnikXYPlotter.so")],
               check=True, capture_output=True)
folder = tempfile.mkdtemp()
copy = os.path.join(folder, "libVarnikDataServer.so")
shutil.copy(os.path.join(os.environ["VARNIK_LIB"], "libVarnikDataServer.so"), copy)
subprocess.run([panel.tool("regsvr"), copy], check=True, capture_output=True)
os.remove(copy)
gone = panel.Panel()
gone.send("create p VARNIKXYPLOTTER.VarnikXYPlotterCtrl.1 0 0 100 100")
gone.expect(lambda l: l == "create p error 0x80040154", "an unregistered plotter is class-not-registered")
gone.send("create d VARNIKDATASERVER.VarnikDataServerCtrl.1 0 0 10 10")
gone.expect(lambda l: l == "create d error 0x80040154", "a removed library is class-not-registered")
check(gone.quit() == 1, "panel-demo ends with status 1 when a control could not be created")
shutil.rmtree(folder, ignore_errors=True)
panel.finish()
