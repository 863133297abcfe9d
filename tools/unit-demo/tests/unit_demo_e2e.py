#!/usr/bin/env python3
"""unit-demo starting a second unit-demo under a display: the started
program's window as the X server sees it after SetUSize and ShowUnit, and
the record and mailbox round trips."""
import os
import queue
import re
import subprocess
import sys
import threading
import time

demo = os.path.join(os.environ["VARNIK_BIN"], "unit-demo")
TITLE = "unit-demo program"

p = subprocess.Popen([demo, "--start", "unit-demo"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.STDOUT, text=True)
lines = queue.Queue()
threading.Thread(target=lambda: [lines.put(l.rstrip("\n")) for l in p.stdout], daemon=True).start()


def expect(pattern, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        try:
            line = lines.get(timeout=max(0.01, end - time.time()))
        except queue.Empty:
            break
        m = re.fullmatch(pattern, line)
        if m:
            return m
    sys.exit(f"no line matching {pattern!r}")


def send(command):
    p.stdin.write(command + "\n")
    p.stdin.flush()


def windows(visible_only):
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + ["--name", f"^{TITLE}$"]
    r = subprocess.run(args, capture_output=True, text=True)
    return r.stdout.split()


def until(predicate, timeout=5):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


try:
    expect(r"Activate 0")
    send("size 100 100 400 300")
    expect(r"size 0")
    send("geometry")
    expect(r"geometry 100 100 400 300 window \d+")
    assert until(lambda: windows(True)), "the program's window is not visible"
    wid = windows(True)[0]
    geo = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True, text=True).stdout
    assert "Position: 100,100" in geo and "Geometry: 400x300" in geo, geo
    send("show 0")
    expect(r"show 0")
    assert until(lambda: not windows(True)), "ShowUnit(0) left the window visible"
    send("show 1")
    expect(r"show 0")
    assert until(lambda: windows(True)), "ShowUnit(1) did not show the window"
    send("param 5 1000")
    expect(r"record 5 1000 0 499\.5 rc 0")
    send("text 2 привет")
    expect(r"text 0")
    # The program puts each text it reads into the mailbox.
    for _ in range(100):
        send("mailbox")
        if expect(r"mailbox (.*)").group(1) == "привет":
            break
        time.sleep(0.05)
    else:
        sys.exit("the text did not come back through the mailbox")
    send("quit")
    expect(r"quit 0")
    p.wait(timeout=10)
finally:
    if p.poll() is None:
        p.kill()
assert p.returncode == 0, p.returncode
# The started program closed with its starter's DisActivate.
assert until(lambda: not windows(False)), "the program's window is still there"
print("ok")
