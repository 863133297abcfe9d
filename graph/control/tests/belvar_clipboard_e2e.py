#!/usr/bin/env python3
"""The graph control's clipboard copies from outside: panel-demo hosts it by
ProgID with a known curve; the keys T, N and C (pressed through xdotool) and
the dispatch methods PushDataToClipBoard and PushToClipBoard put the cursor
values, the data and the picture on the clipboard, which xclip reads while
panel-demo, its owner, runs. The texts are compared with what the copies are
meant to hold, written out here; the picture's size and pixels are read by
ImageMagick's identify."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import panel  # noqa: E402
from varnik_testing.panel import check  # noqa: E402


def clipboard(target):
    return subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], capture_output=True,
                          timeout=10).stdout


def wait_for(target, want, seconds=5.0):
    """The clipboard's content for `target` once it equals `want` (the copy runs at the next frame), or the last seen."""
    end, got = time.time() + seconds, b""
    while time.time() < end:
        got = clipboard(target)
        if got == want:
            break
        time.sleep(0.2)
    return got


def identify(fmt, path):
    return subprocess.run(["identify", "-format", fmt, path], capture_output=True, text=True, check=True).stdout


check(panel.register("libBelvar.so") == ["DllRegisterServer 0x00000000"], "register libBelvar.so")
subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], check=True, timeout=10)

# Numbers with "." whatever the machine's locale.
demo = panel.Panel("--frame", "700x460", env={"LC_ALL": "C"})
send, expect = demo.send, demo.expect
send("create g BELVAR.BelvarCtrl.1 20 20 400 300")
expect(lambda l: l == "created g", "create the graph")
for cmd, answer in (("put g Size 5", None), ("call g Paint r4[1,2,3.5,4,5]", "g Paint = 0"), ("put g Px 2", None),
                    ("put g ClrFon 255", None), ("call g Formatxy \"Кривая\"", None),
                    ("call g FormatX \"t = %g с\"", "g FormatX = 0"),
                    ("call g FormatY \"U = %.2f мВ\"", "g FormatY = 0")):
    send(cmd)
    if answer:
        expect(lambda l, a=answer: l == a, cmd)
send("wait 300")
x, y, w, h = demo.where("g")

header = "t\tU\t\nс\tмВ\t\n"
rows = "0\t1\n25\t2\n50\t3.5\n75\t4\n100\t5\n"
cursor_values = "Кривая\nt = 50 с\nU = 3.50 мВ\n\n"
cursor_block = "Кривая\nt\t=\t50\tс\nU\t=\t3.50\tмВ\n\n"

send("call g PushDataToClipBoard")
got = wait_for("UTF8_STRING", (header + rows).encode())
check(got == (header + rows).encode(), "PushDataToClipBoard: names, units and the visible rows (%r)" % got)

panel.xdo("windowfocus", "--sync", demo.window())
panel.xdo("mousemove", x + 200, y + 150)
panel.xdo("click", 1)
for key, want, what in (("t", cursor_values, "key T: the values at the cursor, formats as they are"),
                        ("n", cursor_block + header + rows, "key N: the cursor block with tabs, then the table")):
    panel.xdo("key", key)
    got = wait_for("UTF8_STRING", want.encode())
    check(got == want.encode(), "%s (%r)" % (what, got))

with tempfile.TemporaryDirectory() as tmp:
    for ask, what in ((lambda: send("call g PushToClipBoard"), "PushToClipBoard"),
                      (lambda: panel.xdo("key", "c"), "key C")):
        subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], check=True, timeout=10)
        ask()
        end, png = time.time() + 5, b""
        while not png.startswith(b"\x89PNG") and time.time() < end:
            time.sleep(0.2)
            png = clipboard("image/png")
        path = os.path.join(tmp, "copy.png")
        with open(path, "wb") as f:
            f.write(png)
        if not check(png.startswith(b"\x89PNG"), what + " puts a PNG on the clipboard"):
            continue
        # A red background is not the button face: the frame's 2 pixels are left out.
        check(identify("%w %h", path) == "%d %d" % (w - 2, h - 2), what + ": the control's size less its frame")
        check(identify("%[pixel:p{10,10}]", path) == "srgb(255,0,0)", what + ": the background's colour")
        check(clipboard("image/bmp").startswith(b"BM"), what + ": offered as BMP too")

check(demo.quit() == 0, "panel-demo ends with status 0")
panel.finish()
