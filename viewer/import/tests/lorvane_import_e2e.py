#!/usr/bin/env python3
"""An import from the archive-server stand-in through lorvane's windows, as a
user does it, under X (xdotool, ImageMagick, numpy).

The stand-in listens on a port of its own; the user's profile names it as the
saved source. File -> "Импортировать..." opens the dialog, which lists the
stand-in's channels; the user picks "sine", types a window of 20 s, the kind
"Среднее" and the interval "5 мс", and imports: the progress window shows
while the blocks arrive and the document's title names the averaging. The
graph is zoomed with Ctrl and the wheel and "Уточнить" brings the shown part
again without averaging; "Отменить Уточнения" brings the first request back.
Each state is saved as .dtu through Save As and compared with numpy's own
sine and averaging. Screenshots are kept (LORVANE_SCREENS)."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing.panel import check, finish, tool  # noqa: E402

APP = "Просмотр Результатов"
DIALOG = "Импорт Данных"
SAVE_AS = "Сохранить как"
CHANNEL_START = 1767225600  # the stand-in's channels start at 2026-01-01 00:00:00 UTC
RATE = 1000.0  # the "sine" channel's samples a second

shots = os.environ.get("LORVANE_SCREENS") or tempfile.mkdtemp(prefix="lorvane-screens-")
os.makedirs(shots, exist_ok=True)
fresh = tempfile.mkdtemp(prefix="lorvane-import-e2e-")
runtime = os.path.join(fresh, "run")
os.makedirs(runtime, mode=0o700)
config = os.path.join(fresh, "config")
os.makedirs(config)
env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory", VARNIK_CONFIG_DIR=config,
           VARNIK_DATA_DIR=os.path.join(fresh, "data"), VARNIK_RUNTIME_DIR=runtime)
# The program's own dialogs and file choosers are what this test drives.
env.pop("VARNIK_NONINTERACTIVE", None)
env.pop("VARNIK_SHOW_DIALOGS", None)
started = []


def stop(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def fail_and_end(what):
    check(False, what)
    screenshot("lorvane-import-failure.png")
    for p in started:
        stop(p)
    finish()


def xd(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, env=env).stdout.strip()


def windows():
    out = []
    for w in xd("search", "--onlyvisible", "--name", ".").split():
        out.append((w, xd("getwindowname", w)))
    return out


def wait_for(condition, seconds=60, step=0.05):
    end = time.time() + seconds
    while time.time() < end:
        v = condition()
        if v:
            return v
        time.sleep(step)
    return condition()


def window_named(test):
    return lambda: next((w for w, n in windows() if test(n)), None)


def geometry(w):
    out = xd("getwindowgeometry", w)
    x, y = re.search(r"Position: (-?\d+),(-?\d+)", out).groups()
    cx, cy = re.search(r"Geometry: (\d+)x(\d+)", out).groups()
    return int(x), int(y), int(cx), int(cy)


def screenshot(name, folder=None):
    path = os.path.join(folder or shots, name)
    subprocess.run(["import", "-window", "root", path], env=env, timeout=60)
    return path


def region(x, y, w, h, name="probe.png"):
    """The gray levels of a rectangle of the screen, as a checksum and the darkest."""
    path = screenshot(name, fresh)
    r = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-colorspace", "gray",
                        "-format", "%#|%[fx:minima]", "info:"], capture_output=True, text=True)
    digest, _, darkest = r.stdout.strip().partition("|")
    return digest, float(darkest or 1)


def settled(window, margin_x=0, margin_y=0):
    """A condition: the window's picture (within the margins) is the same as
    when the condition was last asked."""
    last = [None]

    def same():
        x, y, w, h = geometry(window)
        digest = region(x + margin_x, y + margin_y, w - 2 * margin_x, h - 2 * margin_y)[0]
        was, last[0] = last[0], digest
        return digest == was

    return same


def click(x, y):
    xd("mousemove", x, y)
    xd("click", 1)


def open_popup(x, y, below):
    """Clicks (x, y) and waits until the rectangle `below` (x, y, w, h) shows
    something else: the menu or list that the click opened. Keys pressed
    before the popup holds the keyboard would go to the window under it."""
    before = region(*below)[0]
    click(x, y)
    return wait_for(lambda: region(*below)[0] != before, 30, 0.1)


def menu(frame, x_offset, downs, what):
    """Opens a menu of the frame's bar with the mouse and takes its item by
    keys. A click that a loaded machine loses is tried again; keys are sent
    only once the menu is on screen, so they never reach the document."""
    fx, fy, _, _ = geometry(frame)
    for attempt in range(3):
        if open_popup(fx + x_offset, fy + 12, (fx + x_offset, fy + 40, 120, 80)):
            xd("key", *(["Down"] * downs), "Return")
            return
        xd("key", "Escape")
    fail_and_end("the menu for %s opens" % what)


def pick_in_list(x, y, downs):
    """Opens a drop-down list by its arrow at (x, y) and moves `downs` rows on."""
    if not open_popup(x, y, (x - 100, y + 25, 110, 60)):
        fail_and_end("the drop-down list at %d,%d opens" % (x, y))
    xd("key", *(["Down"] * downs), "Return")


def read_dtu(path):
    """The header lines and the numeric rows of a .dtu the viewer wrote."""
    if not os.path.exists(path):
        fail_and_end("%s is still there to be compared" % os.path.basename(path))
    with open(path, encoding="utf-8-sig") as f:
        lines = f.read().splitlines()
    header = {}
    rows = []
    for line in lines:
        cells = line.split("\t")
        try:
            rows.append([float(c) for c in cells])
            continue
        except ValueError:
            pass
        if ": " in line and not rows:
            k, _, v = line.partition(": ")
            header[k] = v
    return header, np.array(rows)


def expected(start_seconds, points, group):
    """The stand-in's sine from its sample at start_seconds on, averaged over
    whole groups of `group` samples, at 32-bit float precision."""
    first = int(round((start_seconds - CHANNEL_START) * RATE))
    i = first + np.arange(points * group, dtype=np.int64)
    samples = np.sin(2.0 * np.pi * (i % 100) / 100.0)
    return samples.reshape(points, group).mean(axis=1).astype(np.float32)


def start_of(header):
    # "Начало: 01-01-2026 00:00:00.000000" in UTC (TZ=UTC for the program)
    t = time.strptime(header["Начало"].split(".")[0], "%d-%m-%Y %H:%M:%S")
    return int(time.mktime(t) - time.timezone)


def save_as(frame, name):
    path = os.path.join(fresh, name)
    # File: Создать, Открыть..., Импортировать..., Закрыть, Сохранить, Сохранить как...
    menu(frame, 20, 6, "Save As")
    chooser = wait_for(window_named(lambda n: n == SAVE_AS), 30)
    if not chooser:
        fail_and_end("Save As opens its file chooser")
    xd("windowfocus", "--sync", chooser)
    xd("key", "ctrl+a")
    xd("type", "--delay", "20", path)
    xd("key", "Return")
    check(wait_for(lambda: os.path.exists(path) and window_named(lambda n: name in n)(), 30) is not None,
          "Save As writes %s and the title names it" % name)
    return path


def progress_run(what):
    """The progress window ("Просмотр Результатов" alone) shows and goes."""
    shown = wait_for(window_named(lambda n: n == APP), 30, 0.02)
    check(shown is not None, "%s: the progress window shows while the blocks arrive" % what)
    if shown:
        screenshot("lorvane-import-progress-%s.png" % what.replace(" ", "-"))
    gone = wait_for(lambda: window_named(lambda n: n == APP)() is None, 60)
    check(gone, "%s: the progress window closes when the signal is whole" % what)


# The stand-in, paced so that the progress window is seen.
server = subprocess.Popen([tool("archive-server"), "--port", "0", "--fault", "slow"], stdout=subprocess.PIPE,
                          text=True)
started.append(server)
first_line = server.stdout.readline()
match = re.search(r"127\.0\.0\.1:(\d+)", first_line)
if not match:
    fail_and_end("archive-server prints its port (%r)" % first_line)
port = int(match.group(1))

# The profile: Russian texts, the stand-in as the one saved source.
with open(os.path.join(config, "machine.ini"), "w", encoding="utf-8") as f:
    f.write("[SOFTWARE/KYT/Varnik]\nLanguage=string:ru-RU\n")
with open(os.path.join(config, "user.ini"), "w", encoding="utf-8") as f:
    f.write("[Software/KYT/Lorvane/DataSources/Network]\nCount=dword:1\nName1=string:stand-in\n"
            "IP1=string:127.0.0.1\nProxy1=string:0.0.0.0\nPort=dword:%d\n" % port)

viewer = subprocess.Popen([tool("lorvane")], env=dict(env, TZ="UTC"), cwd=fresh, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
started.append(viewer)
frame = wait_for(window_named(lambda n: n.startswith(APP + " - ")), 60)
if not frame:
    fail_and_end("lorvane shows its frame")
# The frame has drawn its first document when its picture stops changing.
wait_for(settled(frame), 60, 0.3)

# File -> "Импортировать..." (the third item).
dialog = None
for attempt in range(3):
    menu(frame, 20, 3, "the import")
    dialog = wait_for(window_named(lambda n: n == DIALOG), 20)
    if dialog:
        break
if not dialog:
    fail_and_end("File -> Импортировать... opens the dialog")
dx, dy, dw, dh = geometry(dialog)
# Dialog units: the template's font gives 7 x 14 pixels a base unit here, so
# one unit is as many pixels across as down; the height is the template's.
unit = dh / 187.0


def at(u, v):
    return int(dx + u * unit), int(dy + v * unit)


# The saved source's channels arrive: OK ("Импорт", 134,153 47x16) turns dark.
ok_x, ok_y = at(134, 153)
ok_w, ok_h = int(47 * unit), int(16 * unit)
enabled = wait_for(lambda: region(ok_x + 4, ok_y + 4, ok_w - 8, ok_h - 8)[1] < 0.3, 60, 0.2)
check(enabled, "the stand-in's channels are listed (OK enabled)")
screenshot("lorvane-import-dialog-open.png")

# Channel box (49,23 132 wide): noise, ramp, sine -> sine.
x, y = at(49 + 132, 23)
pick_in_list(x - 12, y + 12, 2)
# Duration edit (88,92): 20 s, which also limits the window.
x, y = at(88, 92)
click(x + 15, y + 10)
xd("key", "ctrl+a")
xd("type", "20")
# Kind box (14,127 66 wide): Максимум, Минимум, Не усреднять, Ср. кв. отклонение, Среднее.
x, y = at(14 + 66, 127)
pick_in_list(x - 12, y + 12, 2)
# Interval box (107,127): typed "5 мс".
x, y = at(107, 127)
click(x + 20, y + 12)
xd("key", "ctrl+a")
xd("type", "--delay", "20", "5 мс")
screenshot("lorvane-import-dialog-filled.png")
click(ok_x + ok_w // 2, ok_y + ok_h // 2)

first_title = APP + " - sine Среднее за 5мс"
progress_run("import")
check(wait_for(window_named(lambda n: n == first_title), 30) is not None,
      "the new document's title names the channel and the averaging (%s)" % [n for _, n in windows()])
screenshot("lorvane-import-document.png")

# Zoom into the graph: Ctrl with the wheel over the middle of the plot, until
# the picture settles.
fx, fy, fw, fh = geometry(frame)
gx, gy = fx + fw // 2, fy + fh // 2
xd("mousemove", gx, gy)
xd("keydown", "ctrl")
for _ in range(6):
    xd("click", 4)
xd("keyup", "ctrl")
wait_for(settled(frame, 60, 150), 30, 0.3)
screenshot("lorvane-import-zoomed.png")

# Edit -> "Уточнить" (Копировать, then the refine command).
menu(frame, 100, 2, "Уточнить")
progress_run("refine")
check(wait_for(window_named(lambda n: n == APP + " - sine"), 30) is not None,
      "the refined part comes without averaging (%s)" % [n for _, n in windows()])
screenshot("lorvane-import-refined.png")
refined = save_as(frame, "refined.dtu")

# Edit -> "Отменить Уточнения": the first request again.
menu(frame, 100, 3, "Отменить Уточнения")
progress_run("cancel refinement")
check(wait_for(window_named(lambda n: n == first_title), 30) is not None,
      "cancelling the refinements brings the first request back")
first = save_as(frame, "first.dtu")
screenshot("lorvane-import-final.png")

# The saved documents against numpy.
header, rows = read_dtu(first)
check(rows.shape == (4000, 2), "the first request holds 20 s at 5 ms: 4000 rows of X and Y (%s)" % (rows.shape,))
check(header.get("Тип усреднения") == "Среднее", "its header names the mean (%s)" % header.get("Тип усреднения"))
if rows.shape == (4000, 2):
    check(start_of(header) == CHANNEL_START, "it starts at the channel's start")
    check(np.allclose(rows[:, 0], np.arange(4000) * 0.005, atol=1e-9), "X steps by 5 ms from 0")
    want = expected(CHANNEL_START, 4000, 5)
    err = np.max(np.abs(rows[:, 1] - want))
    check(err < 5e-6, "Y is the mean of each 5 samples of the sine (max error %g)" % err)

header, rows = read_dtu(refined)
check(rows.ndim == 2 and rows.shape[1] == 2 and 100 < rows.shape[0] < 20000,
      "the refined part holds raw samples of a shorter window (%s)" % (rows.shape,))
check("Тип усреднения" not in header or header["Тип усреднения"] in ("", "Нет"),
      "the refined part is not averaged (%s)" % header.get("Тип усреднения"))
if rows.ndim == 2 and rows.shape[1] == 2 and rows.shape[0] > 100:
    start = start_of(header)
    check(CHANNEL_START <= start < CHANNEL_START + 20, "the refined part starts inside the first window")
    steps = np.diff(rows[:, 0])
    check(np.allclose(steps, 0.001, atol=1e-6), "its X steps by one sample (1 ms)")
    want = expected(start, rows.shape[0], 1)
    err = np.max(np.abs(rows[:, 1] - want))
    check(err < 5e-6, "its Y are the sine's samples from its start (max error %g)" % err)

for p in started:
    stop(p)
trace = viewer.stderr.read() if viewer.stderr else ""
check(viewer.returncode == 0 or viewer.returncode == -signal.SIGTERM,
      "lorvane ends cleanly (%s)%s" % (viewer.returncode, trace[-1500:] if viewer.returncode > 0 else ""))
finish()
