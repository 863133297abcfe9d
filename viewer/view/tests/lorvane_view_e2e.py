#!/usr/bin/env python3
"""lorvane shows documents as a user opens them, under X, with the real controls.

The test writes a uniform `.dtu`, a date `.dtu`, a `.dtu` of 600,000 rows and
a `.gru` spectrogram, opens the first with `lorvane FILE` and hands the others
to the running instance as a second start does. Each document's window must
come up under its title, and the graph area of the screen (the document
window's client area below the tab strip) must not be blank: a screenshot
is taken until its graph area shows more than one colour, or the deadline
passes. The screenshots are kept (LORVANE_SCREENS)."""
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing.panel import check, finish, tool  # noqa: E402

shots = os.environ.get("LORVANE_SCREENS") or tempfile.mkdtemp(prefix="lorvane-view-screens-")
os.makedirs(shots, exist_ok=True)
fresh = tempfile.mkdtemp(prefix="lorvane-view-e2e-")
runtime = os.path.join(fresh, "run")
os.makedirs(runtime, mode=0o700)
env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1", VARNIK_CONFIG_DIR=os.path.join(fresh, "config"),
           VARNIK_DATA_DIR=os.path.join(fresh, "data"), VARNIK_RUNTIME_DIR=runtime, VARNIK_NONINTERACTIVE="1",
           VARNIK_DEBUG="1")
files = os.path.join(fresh, "files")
os.makedirs(files)


def write(name, text):
    path = os.path.join(files, name)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return path


def uniform(name, rows):
    lines = ["Сигнал для просмотра", "Время\tКанал 1\tКанал 2", "с\tВ\tВ"]
    for i in range(rows):
        t = i * 0.001
        lines.append("%.6f\t%.6f\t%.6f" % (t, math.sin(2 * math.pi * 5 * t), 0.5 * math.cos(2 * math.pi * 3 * t)))
    return write(name, "\r\n".join(lines) + "\r\n")


def dated(name, rows):
    lines = ["Метеостанция", "Дата\tТемпература", "\t°C"]
    for i in range(rows):
        seconds = 12 * 3600 + i * 30
        lines.append("2024/05/01 %02d:%02d:%02d\t%.3f" % (seconds // 3600, seconds // 60 % 60, seconds % 60,
                                                         20 + 5 * math.sin(i / 20.0)))
    return write(name, "\r\n".join(lines) + "\r\n")


def spectrogram(name, rows, points):
    head = ["комментарий %d" % i for i in range(9)]
    head += ["0", "%d\t%d" % (points, rows), "0.0\t%d.0" % points, "0.0\t%d.0" % rows, "x=%7.1f y=%7.1f z=%7.1f"]
    body = []
    for r in range(rows):
        body.append("".join("%.3f\t" % (math.sin(r / 5.0) * math.cos(p / 7.0) * 50 + 50) for p in range(points)))
    return write(name, "\n".join(head + body) + "\n")


documents = [
    ("uniform.dtu", uniform("uniform.dtu", 2000)),
    ("dates.dtu", dated("dates.dtu", 500)),
    ("long.dtu", uniform("long.dtu", 600000)),
    ("picture.gru", spectrogram("picture.gru", 60, 80)),
]
started = []


trace_path = os.path.join(fresh, "lorvane.trace")


def start(*args):
    p = subprocess.Popen([tool("lorvane"), *args], env=env, cwd=files, stdout=subprocess.DEVNULL,
                         stderr=open(trace_path, "w"), text=True)
    started.append(p)
    return p


def trace():
    with open(trace_path, encoding="utf-8", errors="replace") as f:
        return f.read()


def wait_line(start, seconds=120):
    # A debug line of the program: the document's once its worker has read
    # the file, the view's once its first update is over.
    end = time.time() + seconds
    while time.time() < end:
        for line in trace().splitlines():
            if line.startswith(start):
                return line
        time.sleep(0.1)
    return None


def second(*args):
    return subprocess.run([tool("lorvane"), *args], env=env, cwd=files, capture_output=True, text=True,
                          timeout=60).returncode


def windows(name):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
    return r.stdout.split()


def wait_title(part, seconds=90):
    end = time.time() + seconds
    while time.time() < end:
        found = windows(part)
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                         text=True).stdout
    g = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def graph_area(shot, window, out):
    # The graph page fills the document window below the menu bar, the MDI
    # tab and the view's tab strip: the middle of the lower two thirds.
    x, y, w, h = geometry(window)
    cx, cy = x + w // 8, y + h // 3
    cw, ch = w * 3 // 4, h // 2
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (cw, ch, cx, cy), "+repage", out], check=True,
                   timeout=60)
    sd = subprocess.run(["convert", out, "-format", "%[fx:standard_deviation]", "info:"], capture_output=True,
                        text=True).stdout.strip()
    try:
        return float(sd)
    except ValueError:
        return 0.0


def difference(a, b):
    # Normalised RMSE between two crops of one size (1 when either is missing).
    if not a or not os.path.exists(a) or not os.path.exists(b):
        return 1.0
    r = subprocess.run(["compare", "-metric", "RMSE", a, b, "null:"], capture_output=True, text=True)
    try:
        return float(r.stderr.split("(")[1].split(")")[0])
    except (IndexError, ValueError):
        return 1.0


def shows_graph(name, window, previous, seconds=90):
    # Not blank, and not the picture the previous document left there: the
    # screen has caught up with this document's window.
    stem = os.path.join(shots, "lorvane-view-%s" % name.replace(".", "-"))
    shot, crop = stem + ".png", stem + "-graph.png"
    last = stem + "-last.png"
    end = time.time() + seconds
    sd = changed = 0.0
    while time.time() < end:
        subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
        sd = graph_area(shot, window, crop)
        changed = difference(previous, crop)
        settled = difference(last, crop) < 0.002
        if sd > 0.02 and changed > 0.02 and settled:
            os.remove(last)
            return True, sd, crop
        shutil.copy(crop, last)
        time.sleep(0.5)
    return False, sd, crop


first = None
previous = None
for name, path in documents:
    if first is None:
        first = start(path)
    else:
        check(second(path) == 0, "the hand-over of %s ends with status 0" % name)
    check(wait_line("Lorvane: loaded " + path + ":") is not None, "%s is read by the document" % name)
    shown = wait_line("Lorvane: view of " + path + ":")
    page = "spectrogram" if name.endswith(".gru") else "graph"
    # A spectrogram is read by its control; the graph page's documents are pushed.
    check(shown is not None and "the %s page" % page in shown and (page == "spectrogram" or "shown" in shown),
          "%s shows the %s page (%s)" % (name, page, shown))
    # The main frame's title names the active document.
    window = wait_title(" - " + name.replace(".", "[.]") + "$")
    check(window is not None, "%s opens as the active window" % name)
    check(first.poll() is None, "the viewer runs on after opening %s" % name)
    if window is None:
        continue
    shown, sd, previous = shows_graph(name, window, previous)
    check(shown, "the graph area of %s shows its document (standard deviation %.4f)" % (name, sd))

for p in started:
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
log = trace()
check("loaded %s: 3 columns, 600000 rows" % os.path.join(files, "long.dtu") in log,
      "the long file was read whole (%s)" % log.strip()[-300:])
finish()
