#!/usr/bin/env python3
"""lorvane-convert --formula against numpy.

A .dtu of four float32 columns (X, Y1, Y2, Y3 > 0) written with "%.9g";
for each formula, `lorvane-convert --formula F --target 9 in.dtu out.dtu`
and lorvane-load --json of out.dtu give the new last column, which must
equal numpy's float32 evaluation of the same formula (sin and cos in
double, as the calculator takes them) within the save's six significant
digits. An existing target is overwritten in place and keeps its rows
beyond the result. Formulas the calculator refuses ("^", "1,5", unpaired
brackets, a missing column) exit 4 and write nothing.
Exit 77 (skip) without numpy."""
import json
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError as e:
    print(f"needs numpy: {e}", file=sys.stderr)
    sys.exit(77)

BIN = os.environ["VARNIK_BIN"]
CONVERT = os.path.join(BIN, "lorvane-convert")
LOAD = os.path.join(BIN, "lorvane-load")
work = tempfile.mkdtemp(prefix="lvf", dir=os.environ.get("VARNIK_SANDBOX", "/tmp"))
failures = []

rng = np.random.default_rng(1401)
rows = 500
f32 = np.float32
x = (np.arange(rows) * 0.01).astype(f32)
y1 = (rng.standard_normal(rows) * 3).astype(f32)
y2 = (rng.standard_normal(rows) * 2 + 1).astype(f32)
y3 = (rng.random(rows) * 50 + 0.01).astype(f32)
source = os.path.join(work, "in.dtu")
with open(source, "w", newline="") as f:
    f.write("Formula fixture\r\nX\tA\tB\tC\r\ns\tV\tV\tV\r\n")
    for r in range(rows):
        f.write("\t".join("%.9g" % v for v in (x[r], y1[r], y2[r], y3[r])) + "\r\n")


def dsin(v):
    return np.sin(v.astype(np.float64)).astype(f32)


def dcos(v):
    return np.cos(v.astype(np.float64)).astype(f32)


ln10 = f32(np.log(10.0))
with np.errstate(all="ignore"):
    cases = [
        ("(<Y1>+<Y2>)*ln(<Y3>)", (y1 + y2) * np.log(y3)),
        ("Sin(<Y1>)+2*<Y2>", dsin(y1) + f32(2) * y2),
        ("sqrt(<Y3>)/sqr(<Y2>)", np.sqrt(y3) / (y2 * y2)),
        ("lg(<Y3>)-exp(<Y1>/4)", np.log(y3) / ln10 - np.exp(y1 / f32(4))),
        ("cos(<X>)*3.5-<#>", dcos(x) * f32(3.5) - np.arange(1, rows + 1, dtype=f32)),
        ("(-<Y1>)*<X>", (f32(0) - y1) * x),
        ("max(<Y1>)-min(<Y2>)+<Y3>", np.full(rows, y1.max(), f32) - np.full(rows, y2.min(), f32) + y3),
        ("<Y1>-<Y2>-<Y3>", (y1 - y2) - y3),
        ("<Y2>", y2),
    ]


def load(path):
    r = subprocess.run([LOAD, path, "--json"], capture_output=True)
    if r.returncode != 0:
        raise SystemExit(f"lorvane-load {path}: {r.returncode} {r.stderr.decode()}")
    return json.loads(r.stdout)


for i, (formula, want) in enumerate(cases):
    out = os.path.join(work, "out%d.dtu" % i)
    r = subprocess.run([CONVERT, "--formula", formula, "--target", "9", source, out], capture_output=True)
    if r.returncode != 0:
        failures.append(formula)
        print("FAIL %s: exit %d %s" % (formula, r.returncode, r.stderr.decode()), flush=True)
        continue
    d = load(out)
    got = np.array([np.nan if v is None else v for v in d["columns"][-1]], dtype=np.float64)
    ok = len(d["columns"]) == 5 and got.shape == want.shape and np.allclose(
        got, want.astype(np.float64), rtol=1e-5, atol=1e-5, equal_nan=True)
    print(("ok   " if ok else "FAIL ") + formula, flush=True)
    if not ok:
        failures.append(formula)
        if got.shape == want.shape:
            k = int(np.nanargmax(np.abs(got - want)))
            print("  row %d: %r against %r" % (k, got[k], want[k]))

# An existing target: Y2 overwritten in place by Y1 + 1.
out = os.path.join(work, "existing.dtu")
r = subprocess.run([CONVERT, "--formula", "<Y1>+1", "--target", "2", source, out], capture_output=True)
d = load(out) if r.returncode == 0 else None
ok = d is not None and len(d["columns"]) == 4 and np.allclose(d["columns"][2], y1 + f32(1), rtol=1e-5, atol=1e-5)
print(("ok   " if ok else "FAIL ") + "existing target overwritten", flush=True)
if not ok:
    failures.append("existing target")

for formula in ("<Y1>^2", "1,5*<Y1>", "((<Y1>)", "sin(<Y7>)+<Y1>", "<Y8>"):
    out = os.path.join(work, "refused.dtu")
    r = subprocess.run([CONVERT, "--formula", formula, "--target", "9", source, out], capture_output=True)
    ok = r.returncode == 4 and not os.path.exists(out) and r.stderr
    print(("ok   " if ok else "FAIL ") + "refused " + formula, flush=True)
    if not ok:
        failures.append("refused " + formula)

for args in (["--formula", "<Y1>", source, "x.dtu"], ["--target", "1", source, "x.dtu"],
             ["--formula", "<Y1>", "--target", "-1", source, "x.dtu"]):
    r = subprocess.run([CONVERT] + args, capture_output=True)
    ok = r.returncode == 2
    print(("ok   " if ok else "FAIL ") + "usage " + " ".join(args[:2]), flush=True)
    if not ok:
        failures.append("usage")
sys.exit(1 if failures else 0)
