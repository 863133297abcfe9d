#!/usr/bin/env python3
"""The float block functions against numpy on float32: element-wise results
within a few units in the last place (exact for + - * / and the square), the
IEEE values of out-of-domain elements (NaN, infinities) in the same places,
and the statistics within a relative 1e-5 (their summation order differs).
Lengths around the eight-lane blocks, so the tails are covered."""
import subprocess
import sys

import numpy as np

probe = sys.argv[1]
rng = np.random.default_rng(80)
failures = []


def run(op, a, b=None):
    text = "%s %d\n" % (op, len(a)) + "\n".join("%.9g" % v for v in a)
    if b is not None:
        text += "\n" + "\n".join("%.9g" % v for v in b)
    out = subprocess.run([probe], input=text, capture_output=True, text=True)
    if out.returncode != 0:
        return None
    if out.stdout.strip() == "none":
        return "none"
    return np.array([float(v) for v in out.stdout.split()], dtype=np.float32)


def ulps(got, want):
    """Largest distance in units in the last place, NaN and infinities by place."""
    if got.shape != want.shape:
        return np.inf
    gn, wn = np.isnan(got), np.isnan(want)
    if (gn != wn).any():
        return np.inf
    gi, wi = np.isinf(got), np.isinf(want)
    if (gi != wi).any() or (got[gi] != want[wi]).any():
        return np.inf
    keep = ~(gn | gi)
    if not keep.any():
        return 0
    g = got[keep].astype(np.float64)
    w = want[keep].astype(np.float64)
    spacing = np.spacing(np.abs(want[keep])).astype(np.float64)
    spacing[spacing == 0] = np.finfo(np.float32).tiny
    return float(np.max(np.abs(g - w) / spacing))


def check(label, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + label + ("" if ok else "  " + detail), flush=True)
    if not ok:
        failures.append(label)


specials = np.array([0.0, -0.0, -1.0, 1.0, np.inf, -np.inf, np.nan, 1e-40, 3.0e38, -2.5], dtype=np.float32)
with np.errstate(all="ignore"):
    for n in (1, 7, 8, 9, 15, 16, 17, 33, 1000):
        a = (rng.standard_normal(n) * 50).astype(np.float32)
        b = (rng.standard_normal(n) * 50).astype(np.float32)
        b[::5] = 0
        pos = (rng.random(n) * 1000 + 1e-3).astype(np.float32)
        small = (rng.standard_normal(n) * 20).astype(np.float32)
        c = np.float32(b[0] if b[0] != 0 else 3.25)
        bc = b.copy()
        bc[0] = c
        cases = [
            ("add", a, b, a + b, 0), ("sub", a, b, a - b, 0), ("mul", a, b, a * b, 0), ("div", a, b, a / b, 0),
            ("add_I", a, b, a + b, 0),
            ("addC", a, bc, a + c, 0), ("subC", a, bc, a - c, 0), ("mulC", a, bc, a * c, 0),
            ("divC", a, bc, a / c, 0), ("addC_I", a, bc, a + c, 0), ("subC_I", a, bc, a - c, 0),
            ("divC_I", a, bc, a / c, 0),
            ("sqr", a, None, a * a, 0), ("sqr_I", a, None, a * a, 0), ("sqrt", pos, None, np.sqrt(pos), 0),
            ("sqrt", a, None, np.sqrt(a), 0), ("ln", pos, None, np.log(pos), 4), ("ln", a, None, np.log(a), 4),
            ("exp", small, None, np.exp(small), 4),
        ]
        for op, x, y, want, limit in cases:
            got = run(op, x, y)
            d = np.inf if got is None or isinstance(got, str) else ulps(got, want.astype(np.float32))
            check("%s n=%d" % (op, n), d <= limit, "largest distance %g ulp" % d)
        for op, f in (("min", np.min), ("max", np.max), ("mean", np.mean)):
            got = run(op, a)
            want = f(a.astype(np.float32))
            ok = got is not None and not isinstance(got, str) and np.isclose(got[0], want, rtol=1e-5, atol=1e-6)
            check("%s n=%d" % (op, n), ok, "%s against %s" % (got, want))
        got = run("stddev", a)
        if n < 2:
            check("stddev n=1 has no answer", isinstance(got, str) and got == "none", str(got))
        else:
            want = np.std(a.astype(np.float32), ddof=1)
            ok = got is not None and not isinstance(got, str) and np.isclose(got[0], want, rtol=1e-5)
            check("stddev n=%d" % n, ok, "%s against %s" % (got, want))

    # Special values through every lane position and the tail.
    for op, f in (("ln", np.log), ("sqrt", np.sqrt), ("exp", np.exp), ("sqr", lambda v: v * v)):
        x = np.tile(specials, 3)[:29]
        got = run(op, x)
        d = np.inf if got is None or isinstance(got, str) else ulps(got, f(x).astype(np.float32))
        check("%s special values" % op, d <= 4, "largest distance %g ulp: %s" % (d, got))
    x = np.tile(specials, 2)[:19]
    y = np.roll(x, 3)
    for op, f in (("add", np.add), ("sub", np.subtract), ("mul", np.multiply), ("div", np.divide)):
        got = run(op, x, y)
        d = np.inf if got is None or isinstance(got, str) else ulps(got, f(x, y).astype(np.float32))
        check("%s special values" % op, d == 0, "largest distance %g ulp" % d)
    exps = np.array([88.0, 88.8, 89.0, -87.0, -103.0, -104.0, 200.0, -200.0, 0.0], dtype=np.float32)
    got = run("exp", exps)
    d = np.inf if got is None or isinstance(got, str) else ulps(got, np.exp(exps))
    check("exp overflow and underflow", d <= 4, "largest distance %g ulp: %s" % (d, got))

    # Min and max skip NaN; a block of NaN gives NaN; large blocks agree.
    x = np.array([np.nan, 3, np.nan, -2, 7, np.nan, 1, 0, 5, np.nan, 4, 2, -1, 8, 6, 9, np.nan, -3], dtype=np.float32)
    for op, f in (("min", np.nanmin), ("max", np.nanmax)):
        got = run(op, x)
        check("%s skips NaN" % op, got is not None and got[0] == f(x), str(got))
        got = run(op, np.full(20, np.nan, dtype=np.float32))
        check("%s of NaN only" % op, got is not None and np.isnan(got[0]), str(got))
    big = (rng.standard_normal(100003) * 1e3 + 5e3).astype(np.float32)
    for op, want in (("mean", np.mean(big)), ("stddev", np.std(big, ddof=1)), ("min", big.min()), ("max", big.max())):
        got = run(op, big)
        check("%s of 100003 values" % op, got is not None and np.isclose(got[0], want, rtol=1e-5), "%s against %s" % (got, want))
sys.exit(1 if failures else 0)
