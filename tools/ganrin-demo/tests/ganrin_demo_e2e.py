#!/usr/bin/env python3
"""ganrin-demo starting ganrel-echo from the install directory: ten thousand
parameters of every kind come back in order, every result kind arrives, and
each side notices when the other goes or hangs (check periods shortened ten
times by VARNIK_UNIT2_TIME_DIVISOR)."""
import os
import queue
import signal
import subprocess
import sys
import threading
import time

BIN = os.environ["VARNIK_BIN"]
DEMO = os.path.join(BIN, "ganrin-demo")
if not os.environ.get("DISPLAY"):
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable] + sys.argv)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


def wait_for(cond, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.02)
    return False


def run(args, timeout=60):
    try:
        return subprocess.run([DEMO] + args, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
        err = (e.stderr or b"").decode(errors="replace") if isinstance(e.stderr, bytes) else (e.stderr or "")
        sys.exit(f"ganrin-demo {args} did not end: {out[-2000:]}\n{err[-2000:]}")


# Every kind both ways, in order; the demo checks each value.
r = run(["--count", "10000", "--all-kinds", "--print"])
assert r.returncode == 0, r.stderr
results = [l for l in r.stdout.splitlines() if l.startswith("result ")]
assert len(results) == 10015, len(results)
numbers = [int(l.split()[1]) for l in results if not l.startswith("result -1 ")]
assert numbers == list(range(10000)), "out of order"
kinds = [l.split()[2] for l in results if l.startswith("result -1 ")]
assert kinds == ["txt", "32s", "32f", "64f", "32s_arr", "32f_arr", "64f_arr", "wrs_32s", "wrs_32f", "wrs_64f",
                 "wrs_32s_arr", "wrs_32f_arr", "wrs_64f_arr", "guid_", "str"], kinds
assert "result -1 wrs_64f_arr count 3 size 36: head 9 10 values 1.25 -2.5 1.0000000000000001e+300" in results
assert "event ServerLoad" in r.stdout


def hold():
    """The demo holding its server; its lines arrive on p.lines."""
    p = subprocess.Popen([DEMO, "--hold"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    p.lines = queue.Queue()

    def pump():
        for line in p.stdout:
            p.lines.put(line.strip())
        p.lines.put(None)

    threading.Thread(target=pump, daemon=True).start()
    while True:
        line = p.lines.get(timeout=20)
        assert line is not None, "the demo ended early"
        if line.startswith("server "):
            return p, int(line.split()[1])


def read_until(p, wanted, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            line = p.lines.get(timeout=max(0.01, end - time.monotonic()))
        except queue.Empty:
            return False
        if line is None:
            return False
        if line == wanted:
            return True
    return False


# The client ends without a word: the server closes itself at its next check.
p, server = hold()
assert alive(server)
p.kill()  # the demo alone; its server runs on
p.wait()
assert wait_for(lambda: not alive(server), 10), "the server stayed"

# The server is killed: ServerLost within one check period (300 ms here).
p, server = hold()
os.kill(server, signal.SIGKILL)
assert read_until(p, "event ServerLost", 3), "no ServerLost"
p.stdin.close()
assert p.wait(timeout=10) == 0

# The server hangs: ServerNotActive at the sixth unanswered ping.
p, server = hold()
os.kill(server, signal.SIGSTOP)
assert read_until(p, "event ServerNotActive", 10), "no ServerNotActive"
os.kill(server, signal.SIGCONT)
p.stdin.close()
assert p.wait(timeout=10) == 0
assert wait_for(lambda: not alive(server), 10), "the server stayed after DisActivate"
print("ok")
