#!/usr/bin/env python3
"""A whole import into a core document against archive-server, checked with numpy.

import-document-probe imports a channel through the data module and the
document's progress callback, its deliveries run as the viewer's
user-interface thread runs them, and prints the document's columns.
- the sine for 2 s from one minute after its start, without averaging: a
  seconds axis i / 1000 and the sine numpy computes;
- the sine for 10 s averaged over 40 samples with each kind: numpy's
  reshape and mean, rms, max or min, and the axis i · 0.04;
- the ramp for two hours at 1 Hz: a date axis one second apart and the
  values (i mod 3600) / 3600.
Exit 77 (skip) without numpy."""
import json
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError as e:
    print(f"needs numpy: {e}", file=sys.stderr)
    sys.exit(77)

SERVER = os.path.join(os.environ["VARNIK_BIN"], "archive-server")
PROBE = os.path.join(os.environ["VARNIK_TESTS"], "import-document-probe")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def probe(port, *args):
    r = subprocess.run([PROBE, str(port), *args], capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, f"probe {args} exits 0 ({r.stderr.strip()})")
    return json.loads(r.stdout) if r.stdout else None


def sine(first, n):
    i = np.arange(first, first + n, dtype=np.int64)
    return np.sin(2.0 * np.pi * (i % 100) / 100.0)


server = subprocess.Popen([SERVER, "--port", "0", "--block", "1000"], stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline().rsplit(":", 1)[1])
try:
    doc = probe(port, "sine", "60", "2")
    if doc:
        y = np.array(doc["y"])
        check(not doc["dateAxis"], "plain: a seconds axis")
        check(y.shape == (2000,) and np.allclose(y, sine(60000, 2000).astype(np.float32), atol=1e-7),
              "plain: the sine as numpy computes it")
        check(np.allclose(doc["x"], np.arange(2000) * 0.001, rtol=0, atol=1e-12), "plain: X is i / 1000")
        check(doc["names"][1] == "sine" and doc["names"][0].endswith(" + "), "plain: the column names")
        check("status:Готово" in doc["posts"] and "progress:1:100" in doc["posts"], "plain: done and 100 %")

    kinds = {
        "mean": lambda g: g.mean(axis=1),
        "max": lambda g: g.max(axis=1),
        "min": lambda g: g.min(axis=1),
        "rms": lambda g: np.sqrt((g * g).mean(axis=1)),
    }
    for kind, reduce in kinds.items():
        doc = probe(port, "sine", "100", "10", kind, "0.04")
        if not doc:
            continue
        want = reduce(sine(100000, 10000).reshape(250, 40)).astype(np.float32)
        y = np.array(doc["y"])
        check(y.shape == want.shape and np.allclose(y, want, atol=1e-5), f"{kind}: as numpy averages it")
        check(np.allclose(doc["x"], np.arange(250) * 0.04, rtol=0, atol=1e-9), f"{kind}: X is i · 0.04")

    doc = probe(port, "ramp", "0", "7200")
    if doc:
        y = np.array(doc["y"])
        check(doc["dateAxis"], "ramp: a date axis")
        i = np.arange(7200)
        check(y.shape == (7200,) and np.allclose(y, ((i % 3600) / 3600.0).astype(np.float32), atol=1e-7),
              "ramp: the values")
        dates = np.array(doc["dates"])
        check(dates.shape == (7200,) and np.allclose(np.diff(dates) * 86400.0, 1.0, atol=1e-4),
              "ramp: dates one second apart")
finally:
    server.terminate()
    server.wait()

if failures:
    print(f"{len(failures)} checks failed", file=sys.stderr)
    sys.exit(1)
print("all checks passed")
