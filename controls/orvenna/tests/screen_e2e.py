#!/usr/bin/env python3
"""The oscilloscope screen under X: panel-demo feeds three sine channels at
10 Hz; the screenshot shows the centre cross in the grid colour and the
trace where the sine puts it; Ctrl+C puts an image on the clipboard; dragging
X marker 1 past the right edge reports OnParametersChanged with MarkerX1Pos
above 1; on a 300 x 300 field (not the picture's own 400 x 300) the analog
afterglow shows the envelope of the sweeps in the channel colour at the
picture's alpha, and the digital one shows the palette's low blue. A
five-letter channel label and a text field that starts left of the window
are drawn, clipped at the edge; sweeps given as a file of numbers and as an
inline list reach the screen."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import panel  # noqa: E402
from varnik_testing.panel import check, pixel, screen, xdo  # noqa: E402

panel.register("libOrvenna.so")
# The window's inside holds the whole 450 x 420 screen.
demo = panel.Panel("--frame", "460x430")
send, expect = demo.send, demo.expect

# 450 x 420 with the default margins: 300 pixels per field unit both ways,
# the field from (30, 30) to (330, 330).
send("create s ORVENNA.OrvennaCtrl.1 0 0 450 420")
expect(lambda l: l == "created s", "create the screen")
for cmd in ("put s ChannelCount i2:3", "put s NumPoints 1000", "put s IndFirstVisible 0", "put s NumPointsVisible 1000",
            "put s VisibleMarkerY 0"):
    send(cmd)
for ch, colour in ((0, 0x00FFFF), (1, 0x00FF00), (2, 0xFF00FF)):
    send("call s SetChannelVisible %d 1" % ch)
    send("call s SetChannelColor %d i4:%d" % (ch, colour))
    send("feed s %d 1000 10" % ch)
# A label of five letters beside channel 0's zero marker (at 0, pixel row
# 330), and a text field whose text starts left of the window (X -0.2 is 30
# pixels left of it), in the top margin at row 15.
send('call s SetChannelLabel 0 "Канал"')
for cmd in ("put s NumFields i2:2", "call s SetTextFieldVisible 0 ui1:1", 'call s SetTextFieldText 0 "Развертка 1 мс"',
            "call s SetTextFieldX 0 -0.2", "call s SetTextFieldY 0 1.05", "call s SetTextFieldAlign 0 2",
            "call s SetTextFieldTxtColor 0 i4:%d" % 0x0080FF):
    send(cmd)
send("wait 800")
send("where s")
line = expect(lambda l: l.startswith("where s "), "where")
sx, sy = [int(v) for v in line.split()[2:4]]

shot = screen()
cx, cy = sx + 30 + 150, sy + 30 + 150
near = lambda p, q: all(abs(a - b) <= 1 for a, b in zip(p, q))
check(near(pixel(shot, cx + 37, cy), (0x69, 0x69, 0x69)) or near(pixel(shot, cx, cy + 37), (0x69, 0x69, 0x69)),
      "the centre cross is drawn in 0x696969")
# Channel 0 is yellow-ish (0x00FFFF is red 255, green 255): find it in a column.
found = 0
for col in (60, 120, 200, 260):
    ys = [y for y in range(sy + 30, sy + 331) if pixel(shot, sx + 30 + col, y)[2] < 80 and pixel(shot, sx + 30 + col, y)[0] > 200
          and pixel(shot, sx + 30 + col, y)[1] > 200]
    if ys:
        found += 1
check(found >= 3, "the yellow trace crosses the field's columns")

# Left of the tag (x < 12) only the label can put channel 0's colour.
label = sum(1 for x in range(sx + 2, sx + 12) for y in range(sy + 318, sy + 342)
            if pixel(shot, x, y)[0] > 200 and pixel(shot, x, y)[1] > 200 and pixel(shot, x, y)[2] < 80)
check(label >= 8, "a five-letter label is drawn beside its zero marker (%d pixels left of the tag)" % label)
text = sum(1 for x in range(sx + 2, sx + 80) for y in range(sy + 3, sy + 29)
           if pixel(shot, x, y)[0] > 200 and 90 < pixel(shot, x, y)[1] < 170 and pixel(shot, x, y)[2] < 60)
check(text >= 20, "a text field that starts left of the window is clipped, not dropped (%d pixels)" % text)

if shutil.which("xclip"):
    xdo("windowfocus", "--sync", demo.window())
    xdo("mousemove", sx + 200, sy + 200)
    xdo("click", 1)
    xdo("key", "ctrl+c")
    targets, end = "", time.time() + 5
    while "image/" not in targets and time.time() < end:  # the copy happens at the next frame
        time.sleep(0.3)
        targets = subprocess.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], capture_output=True,
                                 text=True).stdout
    check("image/" in targets, "Ctrl+C puts an image on the clipboard")

# X marker 1 sits at 0.25: column 30 + 75 = 105.
demo.clear()
xdo("mousemove", sx + 105, sy + 180)
xdo("mousedown", 1)
xdo("mousemove", sx + 350, sy + 180)
xdo("mouseup", 1)
expect(lambda l: l == "s: OnParametersChanged", "dragging reports OnParametersChanged")
send("get s MarkerX1Pos")
got = expect(lambda l: l.startswith("s MarkerX1Pos = "), "read MarkerX1Pos")
if got:
    check(float(got.split()[-1]) > 1.0, "MarkerX1Pos holds the pointer beyond the field")

# Afterglow: channel 0 alone, its sine moving 0.2 rad a sweep.
for ch in (1, 2):
    send("feed s %d 1000 0" % ch)
    send("call s SetChannelVisible %d 0" % ch)
send("put s VisibleMarkerX 0")
send("put s VisibleSynchLevel 0")
send("put s VisibleDelay 0")
send("put s AfterGlowStyle i2:1")
send("wait 2500")
send("echo analog")
expect(lambda l: l == "analog", "analog afterglow runs", timeout=15)
shot = screen()
field = [(x, y) for x in range(sx + 32, sx + 329) for y in range(sy + 32, sy + 329)]
glow = lambda p: 160 <= p[0] <= 180 and 160 <= p[1] <= 180 and p[2] < 30  # 0x00FFFF at alpha e^-0.4 on black
glowing = sum(1 for x, y in field if glow(pixel(shot, x, y)))
band = 0
for col in (60, 120, 200, 260):
    band += sum(1 for y in range(sy + 30, sy + 331) if pixel(shot, sx + 30 + col, y)[0] > 120) >= 25
check(glowing >= 2000, "the analog afterglow is drawn in the channel colour at alpha e^-0.4 (%d pixels)" % glowing)
check(band >= 3, "the analog afterglow keeps the envelope of the sweeps")

send("put s AfterGlowStyle i2:2")
send("feed s 0 1000 100")
send("wait 4000")
# Stopped before the picture is taken: a slow build may fill the loop with
# sweeps and leave no room for a frame while they run.
send("feed s 0 1000 0")
send("wait 700")
send("echo digital")
expect(lambda l: l == "digital", "digital afterglow runs", timeout=20)
shot = screen()
blue = sum(1 for x, y in field if (lambda p: p[2] >= 50 and p[0] < 40 and p[1] < 40)(pixel(shot, x, y)))
left = sum(1 for x, y in field if glow(pixel(shot, x, y)))
check(blue >= 500, "the digital afterglow is drawn in the palette's blue (%d pixels)" % blue)
check(left < glowing // 4, "switching to digital drops the analog picture (%d pixels left)" % left)

# Arrays from the script: a sweep from a file and a ring buffer inline, in
# the finite style, channel 0 at its zero of 0.
send("feed s 0 1000 0")
send("put s AfterGlowStyle i2:0")
with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
    f.write("\n".join(["0.75"] * 1000) + "\n")
    sweep = f.name
send("call s PutPointsChannel 0 @" + sweep)
expect(lambda l: l == "s PutPointsChannel = 1", "a sweep from a file of numbers")
send("call s Refresh")
send("wait 500")
send("echo flat")
expect(lambda l: l == "flat", "the flat sweep is drawn")
shot = screen()
row = sy + 30 + round((1 - 0.75) * 300)
yellow = lambda p: p[0] > 200 and p[1] > 200 and p[2] < 80
hits = [y for y in range(sy + 30, sy + 331) if yellow(pixel(shot, sx + 30 + 150, y))]
check(hits and all(abs(y - row) <= 3 for y in hits), "the file's 0.75 is drawn at row %d (%s)" % (row, hits[:6]))
send("call s PutPointsChannelCyc 0 [0.1,0.2,0.3,0.4] 4 2")
expect(lambda l: l == "s PutPointsChannelCyc = 1", "an inline ring buffer")
for bad, why in (("[0.1,x]", "error: bad array [0.1,x]"), ("@/nonexistent/sweep", "error: cannot read /nonexistent/sweep"),
                 ("q4[1]", "error: bad value q4[1]")):
    send("call s PutPointsChannel 0 " + bad)
    expect(lambda l, w=why: l == w, "refused: " + why)
os.unlink(sweep)

# A sanitized build reports leaks through the exit status.
check(demo.quit(timeout=30) == 1, "panel-demo ends with status 1 after the lines it refused")
panel.finish()
