#!/usr/bin/env python3
"""lorvane from outside, as a user starts it, under X: one instance per user.

`lorvane a.dtu` runs; `lorvane b.dtu` exits at once with status 0 and the
first window's title then names b.dtu; a start naming no existing file only
raises the running window; a path of 259 characters is handed over and one
of 260 is not; `lorvane /Embedding` shows no window and holds nothing, so
the next start is first; after the first instance is killed with SIGKILL the
next start is first; the viewer's document reads a.dtu (its columns and
rows). A screenshot of the frame is kept (LORVANE_SCREENS) and
must not be blank."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing.panel import check, finish, tool  # noqa: E402

examples = os.path.join(os.environ["VARNIK_SOURCE"], "viewer/examples")
shots = os.environ.get("LORVANE_SCREENS") or tempfile.mkdtemp(prefix="lorvane-screens-")
os.makedirs(shots, exist_ok=True)
fresh = tempfile.mkdtemp(prefix="lorvane-e2e-")
runtime = os.path.join(fresh, "run")
os.makedirs(runtime, mode=0o700)
env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1", VARNIK_CONFIG_DIR=os.path.join(fresh, "config"),
           VARNIK_DATA_DIR=os.path.join(fresh, "data"), VARNIK_RUNTIME_DIR=runtime, VARNIK_NONINTERACTIVE="1")
files = os.path.join(fresh, "files")
os.makedirs(files)
for name, source in (("a.dtu", "numeric.dtu"), ("b.dtu", "dates.dtu"), ("c.dtu", "numeric.dtu")):
    shutil.copy(os.path.join(examples, source), os.path.join(files, name))
started = []


def start(*args):
    p = subprocess.Popen([tool("lorvane"), *args], env=env, cwd=files, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    started.append(p)
    return p


def titles():
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True)
    out = []
    for w in r.stdout.split():
        n = subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip()
        out.append((w, n))
    return out


def wait_title(part, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        for w, n in titles():
            if part in n:
                return w
        time.sleep(0.05)
    return None


def second(*args):
    p = subprocess.run([tool("lorvane"), *args], env=env, cwd=files, capture_output=True, text=True, timeout=30)
    return p.returncode


def stop(p, sig=signal.SIGTERM):
    if p.poll() is None:
        p.send_signal(sig)
        try:
            p.wait(20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


first = start("a.dtu")
check(wait_title("a.dtu") is not None, "the first instance shows a.dtu")
t0 = time.time()
check(second("b.dtu") == 0, "a second start with b.dtu exits with status 0")
check(time.time() - t0 < 10, "the second start ends at once")
win = wait_title("b.dtu")
check(win is not None, "the first window's title names b.dtu")
check(first.poll() is None, "the first instance runs on")

# Only the first existing file is handed over; none existing: only raised.
check(second("missing.dtu", "c.dtu", "a.dtu") == 0, "a start with several files exits with 0")
check(wait_title("c.dtu") is not None, "the first existing file (c.dtu) arrives")
before = [n for _, n in titles()]
check(second("missing.dtu") == 0, "a start without an existing file exits with 0")
time.sleep(0.5)
check(not any("missing" in n for _, n in titles()), "nothing opens for a missing file")

# 259 characters arrive whole, 260 do not.
def long_path(length, tag):
    base = os.path.join(fresh, "l" + tag)
    name_len = length - len(base) - 1
    parts = []
    while name_len > 200:
        parts.append("d" * 150)
        name_len -= 151
    folder = os.path.join(base, *parts)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, tag + "x" * (name_len - len(tag) - 4) + ".dtu")
    shutil.copy(os.path.join(examples, "numeric.dtu"), path)
    assert len(path) == length, (len(path), length)
    return path


p259 = long_path(259, "k259")
p260 = long_path(260, "k260")
check(second(p259) == 0 and wait_title("k259") is not None, "a path of 259 characters is handed over")
check(second(p260) == 0, "a start with a path of 260 characters exits with 0")
time.sleep(1.0)
check(wait_title("k260", seconds=2) is None, "a path of 260 characters is not handed over")

shot = os.path.join(shots, "lorvane-frame.png")
subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
sd = subprocess.run(["convert", shot, "-format", "%[fx:standard_deviation]", "info:"], capture_output=True,
                    text=True).stdout.strip()
check(float(sd or 0) > 0.05, "the screenshot is not blank (standard deviation %s)" % sd)

# A killed first instance leaves no holder: the next start is first.
stop(first, signal.SIGKILL)
again = start("a.dtu")
check(wait_title("a.dtu") is not None, "after SIGKILL the next start is first and shows its window")
check(again.poll() is None, "and runs on")
stop(again)

# /Embedding: no window, the block not held; an ordinary start is then first.
hidden = start("/Embedding")
time.sleep(1.5)
check(hidden.poll() is None, "/Embedding runs on")
check(not any("Просмотр" in n or "Results" in n for _, n in titles()), "/Embedding shows no window")
shown = start("b.dtu")
check(wait_title("b.dtu") is not None, "a start beside an automation instance is first")
check(shown.poll() is None, "and runs on")
# The hidden instance ends cleanly when asked to close (its frame exists, unseen).
listing = subprocess.run([tool("postoffice-cli"), "list"], env=env, capture_output=True, text=True).stdout
for line in listing.splitlines():
    fields = line.split()
    if len(fields) >= 2 and fields[1] == str(hidden.pid):
        subprocess.run([tool("postoffice-cli"), "close", fields[0]], env=env, capture_output=True, timeout=30)
try:
    hidden.wait(30)
except subprocess.TimeoutExpired:
    pass
check(hidden.poll() == 0, "the /Embedding instance ends with status 0 when closed (%s)" % hidden.poll())
for p in started:
    stop(p)

# The registration of every start, and /Unregister, which removes it and ends.
store = os.path.join(fresh, "config", "user.ini")
with open(store, encoding="utf-8") as f:
    registered = f.read()
check("[Software/Classes/.dtu]" in registered and "Lorvane.Document" in registered,
      "a start registers the file types")
check(second("/Unregister") == 0, "/Unregister ends with status 0")
with open(store, encoding="utf-8") as f:
    left = f.read()
check("Lorvane.Document" not in left and "LorvaneAnp.Document" not in left and "6B1E4C52" not in left,
      "/Unregister removes the file types and the automation class")
# The viewer's own document reads the file on its worker: its debug line
# names the file, the columns and the rows (numeric.dtu: X and two curves).
traced = subprocess.Popen([tool("lorvane"), "a.dtu"], env=dict(env, VARNIK_DEBUG="1"), cwd=files,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
started.append(traced)
check(wait_title("a.dtu") is not None, "the viewer's document opens a.dtu under its title")
stop(traced)
trace = traced.stderr.read()
check("Lorvane: loaded a.dtu: 3 columns, 200 rows" in trace,
      "the document read a.dtu's 3 columns and 200 rows (%s)" % trace.strip()[-300:])
print(first.stderr.read() if first.stderr else "", end="")
finish()
