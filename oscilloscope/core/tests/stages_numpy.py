#!/usr/bin/python3
"""The engine's processing stages against a reference in numpy.

Each case writes its sweeps to a CSV file, runs stage_probe on it and compares
the answer with the reference computed here: the trigger search and the
trigger-aligned averaging (with the start clamped into the sweep and the
signed similarity), the linear and band-limited interpolation (bins 0 and N/2
halved), the RMS amplitude spectrum of every window, and the measurements.

Usage: stages_numpy.py STAGE_PROBE
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

PROBE = sys.argv[1]
TMP = tempfile.mkdtemp(prefix="osc-stages-")
failures = []


def run(stage, rows, *args):
    path = os.path.join(TMP, "case.csv")
    with open(path, "w") as f:
        for r in rows:
            f.write(",".join(repr(float(v)) for v in r) + "\n")
    out = subprocess.run([PROBE, stage, path] + [str(a) for a in args], capture_output=True, text=True, check=True)
    return out.stdout.strip()


def values(text):
    return np.array([float(v) for v in text.split(",")]) if text else np.array([])


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")


# ---- trigger search ----

def find_trigger(s, p, L, edge, R):
    c = len(s)
    if c == 0:
        return -1
    p = min(max(p, 0), c - 1)
    beyond = (lambda x: x > L) if edge == 0 else (lambda x: x < L)
    before = (lambda x: x < L) if edge == 0 else (lambda x: x > L)
    k = 0
    if beyond(s[p]):
        reach = p - 1 if p < R else R
        k = -1
        while k >= -reach and beyond(s[p + k]):
            k -= 1
    else:
        reach = R
        if p + R + 1 > c - 1:
            reach = c - p - 1
        if before(s[p]):
            k = 1
            while k <= reach and before(s[p + k]):
                k += 1
    return p + k if abs(k) < reach else -1


def step(c, at, lo=0.0, hi=1.0):
    return [lo if i < at else hi for i in range(c)]


trigger_cases = [
    # name, sweep, p, L, edge, R, expected (None: the reference alone)
    ("crossing at R - 1 found", step(64, 14), 10, 0.5, 0, 5, 14),
    ("crossing at R not found", step(64, 15), 10, 0.5, 0, 5, -1),
    ("p on the level", [0.5] * 20, 7, 0.5, 0, 5, 7),
    ("negative p clamped", step(64, 3), -20, 0.5, 0, 5, 3),
    ("p past the end clamped", step(64, 60), 500, 0.5, 0, 5, 59),
    ("backward to the sample before the rise", step(64, 8), 10, 0.5, 0, 5, 7),
    ("backward never before index 0", [1.0] * 10, 2, 0.5, 0, 5, -1),
    ("falling forward", step(64, 14, 1.0, 0.0), 10, 0.5, 1, 5, 14),
    ("falling backward", step(64, 8, 1.0, 0.0), 10, 0.5, 1, 5, 7),
    ("sine", list(np.sin(np.arange(300) * 2 * np.pi / 37)), 100, 0.3, 0, 30, None),
]
for name, s, p, L, edge, R, want in trigger_cases:
    got = int(run("trigger", [s], p, L, edge, R))
    ref = find_trigger(s, p, L, edge, R)
    check("trigger " + name, got == ref and (want is None or got == want), f"got {got}, reference {ref}, want {want}")


# ---- similarity and averaging ----

def correlation(a, b):
    m = min(len(a), len(b))
    x = [float(v) for v in a[:m]]
    y = [float(v) for v in b[:m]]
    mx = sum(x) / m
    my = sum(y) / m
    x = [v - mx for v in x]
    y = [v - my for v in y]
    nx = math.sqrt(sum(v * v for v in x))
    ny = math.sqrt(sum(v * v for v in y))
    dot = 0.0
    for u, v in zip(x, y):
        dot += u * v
    try:
        return dot / (nx * ny)
    except ZeroDivisionError:
        return float("nan")


def average(store, n, count, p, L, edge, R):
    if n == 1:
        out = [0.0] * count
        m = min(count, len(store[0]))
        out[:m] = store[0][:m]
        return out
    ref = store[n - 1]
    p = min(max(p, 0), count - 1)
    kept = [i for i in range(n - 1) if correlation(ref, store[i]) > 0.99]
    offset = [0] * n
    aligned = []
    t = find_trigger(ref, p, L, edge, R)
    if t > 0:
        offset[n - 1] = t - p
        for k in kept:
            f = find_trigger(store[k], p, L, edge, R)
            if f > 0:
                aligned.append(k)
                offset[k] = f - p
    aligned.append(n - 1)
    return [sum(store[k][min(max(j + offset[k], 0), count - 1)] for k in aligned) / len(aligned)
            for j in range(count)]


def sine(c, period, shift=0.0, amp=1.0, dc=0.0):
    return [dc + amp * math.sin(2 * math.pi * (i - shift) / period) for i in range(c)]


a = [1.0, -1.0, 1.0, -1.0, 0.5, -0.5]
v = [1.0, 1.0, -1.0, -1.0, 0.0, 0.0]
# A slot whose similarity with the reference is exactly 0.99, found by
# nudging the orthogonal part until the sums give 0.99 to the last bit.
exact = None
w = math.sqrt(1 - 0.99 ** 2) * math.sqrt(sum(x * x for x in a)) / 2
for step_ in range(-2000, 2000):
    cand = [0.99 * x + (w + step_ * 1e-17) * y for x, y in zip(a, v)]
    if correlation(a, cand) == 0.99:
        exact = cand
        break
check("averaging: an exact 0.99 slot exists", exact is not None)
if exact is not None:
    got = float(run("corr", [a, exact]))
    check("similarity exactly 0.99", got == 0.99, repr(got))
check("similarity of a negated sweep", abs(float(run("corr", [a, [-x for x in a]])) + 1.0) < 1e-12)
check("similarity of a constant slot", math.isnan(float(run("corr", [a, [3.0] * 6]))))

base = sine(200, 40)
average_cases = [
    ("n = 1", [base, [9.0] * 200], 1, 200, 50, 0.0, 0, 30),
    ("no trigger in the reference", [sine(200, 40, 3), [0.0] * 50 + [2.0] * 150], 2, 200, 50, 5.0, 0, 30),
    ("aligned", [sine(200, 40, 3), sine(200, 40, -2), base], 3, 200, 50, 0.0, 0, 30),
    ("negated sweep not kept", [[-x for x in base], base], 2, 200, 50, 0.0, 0, 30),
    ("constant slot", [[0.25] * 200, base], 2, 200, 50, 0.0, 0, 30),
    ("found at index 0 rejected", [sine(200, 40, 1), [0.0] + base[1:]], 2, 200, 0, 0.0, 0, 30),
    ("negative p", [sine(200, 40, 2), base], 2, 200, -50, 0.0, 0, 30),
]
if exact is not None:
    average_cases.append(("exact 0.99 not kept", [exact, a], 2, 6, 1, 0.0, 0, 3))
    average_cases.append(("above 0.99 kept", [[x * 1.5 for x in a], a], 2, 6, 1, 0.0, 0, 3))
for name, store, n, count, p, L, edge, R in average_cases:
    got = values(run("average", store, n, count, p, L, edge, R))
    ref = np.array(average(store, n, count, p, L, edge, R))
    check("average " + name, len(got) == count and np.allclose(got, ref, rtol=0, atol=1e-12),
          f"max diff {np.max(np.abs(got - ref)) if len(got) == count else 'size'}")
# What the cases show beyond agreeing with the reference.
ref = average([[-x for x in base], base], 2, 200, 50, 0.0, 0, 30)
check("a negated sweep does not cancel the signal", np.max(np.abs(ref)) > 0.99)
ref = average([sine(200, 40, 1), [0.0] + base[1:]], 2, 200, 0, 0.0, 0, 30)
check("index 0 rejected: the reference alone", np.allclose(ref, [0.0] + base[1:]))


# ---- interpolation ----

def interp_ref(src, F, mode, count):
    src = np.asarray(src, dtype=float)
    c = len(src)
    out = np.zeros(count)
    if F < 2 or mode == 0:
        m = min(c, count)
        out[:m] = src[:m]
        return out
    if mode != 2 or c < 2:
        total = (c - 1) * F + 1
        buf = np.empty(total)
        for j in range(c - 1):
            st = (src[j + 1] - src[j]) / float(np.float32(F))
            buf[j * F:(j + 1) * F] = src[j] + np.arange(F) * st
        buf[-1] = src[-1]
        m = min(total, count)
        out[:m] = buf[:m]
        return out
    N = 1
    while N < 2 * c:
        N *= 2
    M = N
    while M < N * F:
        M *= 2
    X = np.fft.fft(np.concatenate([src, np.zeros(N - c)]))
    Y = np.zeros(M, dtype=complex)
    Y[:N // 2 + 1] = X[:N // 2 + 1]
    Y[0] *= 0.5
    Y[N // 2] *= 0.5
    y = np.fft.ifft(Y) * 2 * F
    n = min(M, count, N * F)
    out[:n] = y.real[:n]
    return out


ramp = [0.1 * i * i for i in range(10)]
interp_cases = [
    ("mode 0", ramp, 4, 0, 37),
    ("F = 1 band-limited", ramp, 1, 2, 10),
    ("unknown mode linear", ramp, 3, 3, 28),
    ("c = 2, F = 4", [1.0, 3.0], 4, 1, 5),
    ("c = 100, F = 4", sine(100, 23), 4, 2, 2000),
    ("constant", [0.7] * 100, 4, 2, 397),
    ("low sine", sine(100, 50), 4, 2, 397),
]
for name, src, F, mode, count in interp_cases:
    got = values(run("interp", [src], F, mode, count))
    ref = interp_ref(src, F, mode, count)
    check("interp " + name, len(got) == count and np.allclose(got, ref, rtol=0, atol=1e-9),
          f"max diff {np.max(np.abs(got - ref)) if len(got) == count else 'size'}")
got = values(run("interp", [[1.0, 3.0]], 4, 1, 5))
check("linear c = 2, F = 4", np.allclose(got, [1.0, 1.5, 2.0, 2.5, 3.0]), str(got))
got = values(run("interp", [sine(100, 23)], 4, 2, 2000))
check("N 256, M 1024: 1024 values written", np.all(got[1024:] == 0) and np.any(got[1000:1024] != 0))
for name, src in (("constant", [0.7] * 100), ("low sine", sine(100, 50))):
    got = values(run("interp", [src], 4, 2, 397))
    # The samples themselves come back, and the level (amplitude) between them stays.
    check(f"{name} keeps its samples", np.allclose(got[0:397:4], src[:100], atol=1e-9),
          str(np.max(np.abs(got[0:397:4] - src[:100]))))
    inner = got[80:320]
    want = 0.7 if name == "constant" else 1.0
    level = inner.mean() if name == "constant" else inner.max()
    check(f"{name} keeps its level", abs(level - want) < 0.01 * want, repr(level))


# ---- spectrum ----

def window(code, a):
    k = np.arange(a)
    m = a - 1
    if a < 3:
        return np.ones(a)
    if code == 1:
        return 0.5 - 0.5 * np.cos(2 * np.pi * k / m)
    if code == 2:
        return 0.54 - 0.46 * np.cos(2 * np.pi * k / m)
    if code == 3:
        al = -0.5 / (1 + np.cos(2 * np.pi / m))
        return (al + 1) / 2 - 0.5 * np.cos(2 * np.pi * k / m) - al / 2 * np.cos(4 * np.pi * k / m)
    if code == 4:
        return np.where(k <= m / 2, 2 * k / m, 2 - 2 * k / m)
    if code == 5:
        return np.blackman(a)
    return np.ones(a)


def spectrum_ref(x, q, code):
    x = np.asarray(x, dtype=float)
    a = len(x)
    N = 1
    while N < 2 * a:
        N *= 2
    w = window(code, a)
    y = (x - x.mean()) * w * (a / w.sum())
    X = np.fft.fft(np.concatenate([y, np.zeros(N - a)]))
    amp = np.abs(X[:a // 2]) * 2 / a / math.sqrt(2)
    return amp[:min(q, a // 2)].astype(np.float32)


for a in (1000, 2048, 2049):
    N = 1
    while N < 2 * a:
        N *= 2
    k = a // 4 + 3
    x = [math.sin(2 * math.pi * k * j / N) for j in range(a)]
    q = math.ceil(a * 0.5 + 0.3)
    for code in range(6):
        got = values(run("spectrum", [x], q, code))
        ref = spectrum_ref(x, q, code)
        check(f"spectrum a = {a} window {code} agrees", len(got) == q and np.allclose(got[:a // 2], ref, rtol=0,
                                                                                   atol=1e-6 * ref.max()),
              f"max diff {np.max(np.abs(got[:a // 2] - ref)) if len(got) == q else 'size'}")
        check(f"spectrum a = {a} window {code}: 0.7071 V RMS", abs(got[k] - 1 / math.sqrt(2)) < 0.005, repr(got[k]))
    check(f"spectrum a = {a}: floor(a / 2) values", np.all(got[a // 2:] == -1))
got = values(run("spectrum", [[0.4] * 1000], 500, 0))
check("constant: 0 in bin 0", np.all(np.abs(got) < 1e-12), repr(got[0]))
got = values(run("spectrum", [sine(1000, 10)], 200, 1))
check("q below a / 2: q values", len(got) == 200 and np.allclose(got, spectrum_ref(sine(1000, 10), 200, 1),
                                                               atol=1e-6))


# ---- measurements ----

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure_ref import crossings, measure_ref, top_bottom  # noqa: E402,F401


def measure(kind, x, A, dt, y=None):
    out = run("measure", [x] + ([y] if y is not None else []), kind, A, dt)
    return None if out == "none" else float(out)


def square(periods, half, lo, hi, start_low=True):
    one = [lo] * half + [hi] * half if start_low else [hi] * half + [lo] * half
    return one * periods


def trapezoid(periods):
    one = [0.1] * 30 + [0.1 + 0.02 * i for i in range(1, 10)] + [0.3] * 30 + [0.3 - 0.02 * i for i in range(1, 10)]
    return (one * periods)[:len(one) * periods]


dt = 1e-6
sq = square(4, 50, 0.1, 0.3) + [0.1]
tr = trapezoid(4)
lag_x = sine(1000, 100)
lag_y = sine(1000, 100, 25)
measure_cases = [
    ("square, every kind", sq, None, list(range(15))),
    ("trapezoid, every kind", tr, None, list(range(15))),
    ("one crossing only", [0.0] * 50 + [1.0] * 50, [0.0] * 100, [0, 1, 15]),
    ("constant", [0.2] * 100, [0.2] * 100, [0, 1, 13, 14, 15]),
    ("phase of a lagging sine", lag_x, lag_y, [15]),
    ("deviation", [1.0, 2.0, 3.0, 4.0], None, [4]),
]
for name, x, y, kinds in measure_cases:
    for kind in kinds:
        got = measure(kind, x, 2.0, dt, y)
        ref = measure_ref(kind, x, 2.0, dt, y)
        same = (got is None and ref is None) or (got is not None and ref is not None and
                                                 abs(got - ref) <= 1e-9 * max(1.0, abs(ref)))
        check(f"measure {name} kind {kind}", same, f"got {got}, reference {ref}")
check("square: frequency from its rising crossings", abs(measure(0, sq, 1, dt) - 1 / (100 * dt)) < 1e-6 / dt)
check("one crossing: no frequency", measure(0, [0.0] * 50 + [1.0] * 50, 1, dt) is None)
check("constant: no frequency", measure(0, [0.2] * 100, 1, dt) is None)
check("constant: top = bottom", measure(13, [0.2] * 100, 1, dt) == measure(14, [0.2] * 100, 1, dt))
ph = measure(15, lag_x, 1, dt, lag_y)
check("phase of a sine lagging by 90 degrees", ph is not None and abs(ph - 90) < 1, repr(ph))
A = 2.0
# Within two bins of the histogram (1/256 of the unit range each).
check("top of a 0.1 .. 0.3 square", abs(measure(13, sq, A, dt) - 0.3 * A) <= 2 * A / 256, repr(measure(13, sq, A, dt)))
check("bottom of a 0.1 .. 0.3 square", abs(measure(14, sq, A, dt) - 0.1 * A) <= 2 * A / 256)
check("deviation with n - 1", abs(measure(4, [1.0, 2.0, 3.0, 4.0], 1, dt) - math.sqrt(5 / 3)) < 1e-12)
# Five levels: the second-highest histogram peak is a tie of the levels 0.5
# and 0.7, and the earlier (lower) bin wins.
x = [0.1] * 5 + [0.3] * 40 + [0.5] * 20 + [0.7] * 20 + [0.9] * 5
top, bot, h, peaks = top_bottom(x, 1.0)
check("equal peaks: the case has its tie", [h[p] for p in peaks] == [4, 40, 20, 20, 1], str(peaks))
check("equal peaks: the lower bin", measure(13, x, 1, dt) == 0.5 and measure(14, x, 1, dt) == 76 / 256,
      f"{measure(13, x, 1, dt)} {measure(14, x, 1, dt)}")
# Signals below the range's low end: the minimum lands in bin 0, which is a
# peak of its own, so the bottom is the signal's low level, not an inner bin.
# (A triangle has no level to find: its flat histogram gives the algorithm's
# arbitrary peaks, so it is only compared with the reference.)
below = [
    ("sine of 0.61 below zero", [0.61 * math.sin(2 * math.pi * i / 2000) for i in range(6000)], 0.61, -0.61),
    ("sine of 0.2 below zero", [0.2 * math.sin(2 * math.pi * i / 500) for i in range(2500)], 0.2, -0.2),
    ("square from -0.45 to 0.35", square(5, 200, -0.45, 0.35), 0.35, -0.45),
    ("triangle from -0.5 to 0.3", [-0.5 + 0.8 * (1 - abs(((i / 200) % 2) - 1)) for i in range(2000)], None, None),
]
for name, x, top_true, bottom_true in below:
    for kind in (7, 8, 11, 12, 13, 14):
        got, ref = measure(kind, x, 1.0, dt), measure_ref(kind, x, 1.0, dt)
        check(f"below zero: {name} kind {kind} as the reference", got is not None and ref is not None and
              abs(got - ref) <= 1e-9 * max(1.0, abs(ref)), f"got {got}, reference {ref}")
    if top_true is None:
        continue
    W = (max(max(x), 1.0) - min(min(x), 0.0)) / 2 ** int((max(max(x), 1.0) - min(min(x), 0.0)) * 8)
    check(f"below zero: {name} bottom at its low level", abs(measure(14, x, 1.0, dt) - bottom_true) <= 2 * W,
          f"{measure(14, x, 1.0, dt)} against {bottom_true}")
    check(f"below zero: {name} top at its high level", abs(measure(13, x, 1.0, dt) - top_true) <= 2 * W + 0.02,
          f"{measure(13, x, 1.0, dt)} against {top_true}")
    check(f"below zero: {name} no negative overshoot beyond two bins", measure(12, x, 1.0, dt) <= 2 * W,
          repr(measure(12, x, 1.0, dt)))
# A span far beyond the shown range gives no value rather than a huge histogram.
check("wide span: no top", measure(13, [0.0, 5.0, 0.0], 1, dt) is None)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all stages agree with the reference")
