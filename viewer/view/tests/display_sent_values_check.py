"""The X and Y values the result view sends to the graph control equal the
file's at float32 precision.

Writes .dtu files (a uniform X, a long one the graph takes only 500,000 rows
of, an uneven X with missing values), pushes each into the recording graph
control with display_push_probe, and compares the arrays of the AltC and
Paint calls in the call log with numpy's float32 of the file's columns.
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

PROBE = sys.argv[1]
LIMIT = 500000


def write_dtu(path, x, ys, names, units):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("Проверка значений\n")
        f.write("\t".join(names) + "\n")
        f.write("\t".join(units) + "\n")
        for i, xv in enumerate(x):
            cells = [repr(float(xv))]
            for y in ys:
                cells.append("No_data" if math.isnan(y[i]) else repr(float(y[i])))
            f.write("\t".join(cells) + "\n")


def parse_array(field):
    kind, values = field.split(":", 1)
    assert kind.startswith("float["), kind
    count = int(kind[len("float["):-1])
    out = np.array([float(v) for v in values.split(",")] if count else [], dtype=np.float64)
    assert out.size == count, (out.size, count)
    return out


def sent(log, name):
    arrays = []
    with open(log, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "Belvar" and fields[1] == "call" and fields[3] == name:
                arrays.append(parse_array(fields[4]))
    return arrays


def same(expected, got):
    # Equal as float32, a missing value (NaN) where the file has one.
    e = expected.astype(np.float32).astype(np.float64)
    return e.shape == got.shape and bool(np.all((e == got) | (np.isnan(e) & np.isnan(got))))


def check(tmp, label, x, ys):
    path = os.path.join(tmp, label + ".dtu")
    log = os.path.join(tmp, label + ".log")
    names = ["Время"] + ["Канал %d" % (k + 1) for k in range(len(ys))]
    units = ["с"] + ["В"] * len(ys)
    write_dtu(path, x, ys, names, units)
    done = subprocess.run([PROBE, path, log], capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        print(label, "probe failed:", done.returncode, done.stderr)
        return False
    n = min(len(x), LIMIT)
    xs = sent(log, "AltC")
    paints = sent(log, "Paint")
    ok = len(xs) == 1 and same(np.asarray(x[:n]), xs[0])
    ok = ok and len(paints) == len(ys)
    ok = ok and all(same(np.asarray(y[:n]), p) for y, p in zip(ys, paints))
    print(label, "ok" if ok else "MISMATCH", "rows", len(x), "sent", n)
    return ok


def main():
    rng = np.random.default_rng(79)
    with tempfile.TemporaryDirectory() as tmp:
        results = []
        # A uniform X of values no float holds exactly.
        n = 2000
        x = np.arange(n) * 0.1 + 1.0 / 3.0
        results.append(check(tmp, "uniform", x, [np.sin(x) * 1e3, rng.normal(size=n) * 1e-4]))
        # Longer than the graph takes: the first 500,000 rows are sent.
        n = 510000
        x = np.arange(n) * 1e-3 + 0.7
        results.append(check(tmp, "long", x, [np.cos(x)]))
        # An uneven X, and missing values in a curve.
        n = 500
        x = np.cumsum(rng.uniform(0.01, 5.0, size=n))
        y = rng.normal(size=n) * 123.456
        y[::7] = np.nan
        results.append(check(tmp, "uneven", x, [y]))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
