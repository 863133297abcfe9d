#!/usr/bin/env python3
"""The graph control's wheel and keys from outside: panel-demo hosts it by
ProgID; xdotool turns the wheel over the grid (the main cursor moves one
point and MouseWheel comes once), turns it with Shift held (a smooth
sequence: its frames come spread over the sequence's 20 steps, 20 ms apart)
and presses F three times (three snapshots numbered 0000 to 0002 in the
results directory the path library answers, read by ImageMagick's
identify)."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import panel  # noqa: E402
from varnik_testing.panel import check  # noqa: E402


def wheel_events(demo, seconds):
    """The arrival times of the MouseWheel events within `seconds`."""
    end, times = time.monotonic() + seconds, []
    while time.monotonic() < end:
        try:
            line = demo.lines.get(timeout=0.02)
        except Exception:
            continue
        demo.seen.append(line)
        if line == "g: MouseWheel":
            times.append(time.monotonic())
    return times


check(panel.register("libBelvar.so") == ["DllRegisterServer 0x00000000"], "register libBelvar.so")

with tempfile.TemporaryDirectory() as tmp:
    # A data directory of its own: the results directory falls back to its "result".
    env = {"LC_ALL": "C", "VARNIK_DATA_DIR": os.path.join(tmp, "data")}
    results = os.path.join(tmp, "data", "result")
    demo = panel.Panel("--frame", "700x460", env=env)
    send, expect = demo.send, demo.expect
    send("create g BELVAR.BelvarCtrl.1 20 20 400 300")
    expect(lambda l: l == "created g", "create the graph")
    send("put g Size 50")
    send("call g Paint r4[%s]" % ",".join(str(i % 7) for i in range(50)))
    expect(lambda l: l == "g Paint = 0", "Paint")
    send("put g Px 25")
    send("wait 400")
    x, y, w, h = demo.where("g")
    cx, cy = x + w // 2, y + h // 2

    panel.xdo("windowfocus", "--sync", demo.window())
    panel.xdo("mousemove", cx, cy)
    demo.drain(0.3)
    panel.xdo("click", 4)
    times = wheel_events(demo, 1.0)
    check(len(times) == 1, "one wheel notch over the grid fires MouseWheel once (%d)" % len(times))
    send("get g Px")
    expect(lambda l: l == "g Px = 26", "the main cursor moved one point up the X axis")

    # Read while xdotool runs: the events are timed as they arrive.
    turn = subprocess.Popen(["xdotool", "keydown", "shift", "click", "4", "keyup", "shift"])
    times = wheel_events(demo, 3.0)
    turn.wait(timeout=10)
    spread = times[-1] - times[0] if times else 0
    # The notch's own frame and one per step; frames drawn late may take two steps at once.
    check(10 <= len(times) <= 21, "a notch with Shift: frames of its 20 steps (%d)" % len(times))
    check(spread >= 0.2, "spread over the sequence, not all at once (%.3f s)" % spread)

    for _ in range(3):
        panel.xdo("key", "f")
    want = ["Velmaris_snapshot_%04d.png" % k for k in range(3)]
    end = time.time() + 10
    while time.time() < end and not all(os.path.exists(os.path.join(results, n)) for n in want):
        time.sleep(0.2)
    got = sorted(n for n in os.listdir(results) if n.startswith("Velmaris_snapshot_")) if os.path.isdir(results) else []
    check(got == want, "key F three times: %r" % got)
    if got:
        info = subprocess.run(["identify", "-format", "%m %w %h", os.path.join(results, want[0])],
                              capture_output=True, text=True).stdout
        check(info.startswith("PNG "), "the snapshot is a PNG picture (%r)" % info)
    check(demo.quit() == 0, "panel-demo ends with status 0")
panel.finish()
