"""Drives panel-demo from an end-to-end check of the controls.

Starts panel-demo (from VARNIK_BIN) with its output read line by line in a
thread, sends it script lines and waits for the line a check expects; the X
helpers move the pointer and press keys through xdotool, and the screenshots
come from ImageMagick's import. Each check prints one "ok" or "FAIL" line,
and finish() ends the script with the number of failures in its status."""
import os
import queue
import subprocess
import sys
import threading
import time

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


def finish():
    if failures:
        print("%d checks failed" % len(failures), flush=True)
    sys.exit(1 if failures else 0)


def tool(name):
    return os.path.join(os.environ["VARNIK_BIN"], name)


def register(*libraries):
    """Registers each library of VARNIK_LIB with regsvr; returns regsvr's lines."""
    out = []
    for lib in libraries:
        r = subprocess.run([tool("regsvr"), os.path.join(os.environ["VARNIK_LIB"], lib)], check=True,
                           capture_output=True, text=True)
        out.append(r.stdout.strip())
    return out


class Panel:
    """One panel-demo process; `args` go on its command line, `env` over the
    caller's environment (the X backend is always x11, without the
    accessibility bus)."""

    def __init__(self, *args, env=None):
        full = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1", **(env or {}))
        self.proc = subprocess.Popen([tool("panel-demo"), *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, env=full, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=lambda: [self.lines.put(l.rstrip("\n")) for l in self.proc.stdout],
                         daemon=True).start()

    def send(self, cmd):
        self.proc.stdin.write(cmd + "\n")
        self.proc.stdin.flush()

    def expect(self, pred, what, timeout=5.0):
        """The first line for which `pred` holds, or None (a failed check) after `timeout` seconds."""
        end = time.time() + timeout
        while time.time() < end:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            self.seen.append(line)
            if pred(line):
                return line
        check(False, what + " (saw: " + " | ".join(self.seen[-8:]) + ")")
        return None

    def drain(self, seconds=0.4):
        """The lines that arrive within `seconds`."""
        end = time.time() + seconds
        got = []
        while time.time() < end:
            try:
                got.append(self.lines.get(timeout=0.05))
            except queue.Empty:
                pass
        self.seen.extend(got)
        return got

    def clear(self):
        while not self.lines.empty():
            self.seen.append(self.lines.get())

    def where(self, name):
        """The control's screen rectangle: x, y, width, height."""
        self.send("where " + name)
        line = self.expect(lambda l: l.startswith("where " + name + " "), "where " + name)
        return [int(v) for v in line.split()[2:]] if line else [0, 0, 0, 0]

    def window(self):
        """The X window id of the panel."""
        return subprocess.run(["xdotool", "search", "--name", "Varnik panel"], check=True, capture_output=True,
                              text=True).stdout.split()[0]

    def quit(self, timeout=10):
        """Ends the program; its exit status."""
        self.send("quit")
        return self.proc.wait(timeout=timeout)


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)
    time.sleep(0.15)


def screen():
    """The root window as (width, RGB bytes)."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                          capture_output=True).stdout
    # P6 header: magic, width, height, maxval, each followed by white space
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        parts.append(data[start:pos])
    return int(parts[1]), data[pos + 1:]


def pixel(shot, x, y):
    """(red, green, blue) of a screenshot's pixel."""
    w, raw = shot
    i = (y * w + x) * 3
    return raw[i], raw[i + 1], raw[i + 2]


def colorref(shot, x, y):
    """A screenshot's pixel as a COLORREF (0x00BBGGRR)."""
    r, g, b = pixel(shot, x, y)
    return r | (g << 8) | (b << 16)


def save_shot(name):
    """Keeps a picture of the screen in VARNIK_SAVE_SHOTS, when that is set."""
    folder = os.environ.get("VARNIK_SAVE_SHOTS")
    if folder:
        subprocess.run(["import", "-window", "root", os.path.join(folder, name)])
