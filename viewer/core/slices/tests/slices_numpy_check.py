"""The four spectrogram exports against numpy over the image the spectrogram
saved: cindral-file writes a wrapped image ring with the model's own file
writer, the probe loads it and exports, and numpy recomputes each column
from the saved value lines; pandas reads the exports (two head lines
skipped) as two named columns."""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd

BIN = os.environ["VARNIK_BIN"]
probe = sys.argv[1]


def run(*args):
    r = subprocess.run(list(args), capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"{args[0]} failed ({r.returncode}): {r.stderr}")


def saved_image(path, size, number):
    """Rows oldest first, read from the .grx value lines (one line a point)."""
    data = open(path, "rb").read()
    values = data[data.index(b"</Config>") + len(b"</Config>"):].decode()
    lines = [l.rstrip("\r\t") for l in values.split("\n") if l.strip()]
    assert len(lines) == size, (len(lines), size)
    image = np.array([[np.float32(c) for c in l.split("\t")] for l in lines], dtype=np.float32).T
    assert image.shape == (number, size), image.shape
    return image


def read_export(path):
    frame = pd.read_csv(path, sep="\t", skiprows=2, header=0, encoding="utf-8-sig")
    units = frame.iloc[0]
    return list(frame.columns), list(units), frame.iloc[1:].astype(float).to_numpy()


failures = []


def check(what, got, want, tol=2e-6):
    got, want = np.asarray(got, float), np.asarray(want, float)
    if got.shape != want.shape or not np.allclose(got, want, rtol=tol, atol=1e-6):
        failures.append(f"{what}: got {got[:5]}... want {want[:5]}...")


cases = [
    # size, number, rows pushed, delta_t, mathlx, mathdx, mathly, mathdy, px, py
    (37, 50, 83, 0.5, 4.0, 10.0, 3.0, 7.5, 11, 17),
    (64, 20, 31, 0.25, 60.0, 30.0, 0.0, 100.0, 0, 19),  # windows past the image
]
with tempfile.TemporaryDirectory() as tmp:
    for size, number, rows, dt, lx, dx, ly, dy, px, py in cases:
        image_path = os.path.join(tmp, f"img{size}.grx")
        run(os.path.join(BIN, "cindral-file"), "write", image_path, "--size", str(size), "--number", str(number),
            "--rows", str(rows), "--delta-t", str(dt))
        out = os.path.join(tmp, f"out{size}")
        os.mkdir(out)
        run(probe, image_path, out, str(lx), str(dx), str(ly), str(dy), str(px), str(py))
        img = saved_image(image_path, size, number)
        x = np.arange(size, dtype=np.float64) * (size - 1) / (size - 1)  # Xfirst 0, Xend size - 1
        t = np.arange(number) * dt

        names, units, v = read_export(os.path.join(out, "xcut.dtu"))
        check(f"{size} X slice time", v[:, 0], t)
        check(f"{size} X slice", v[:, 1], img[:, px])

        names, units, v = read_export(os.path.join(out, "ycut.dtu"))
        check(f"{size} Y slice X", v[:, 0], x.astype(np.float32))
        check(f"{size} Y slice", v[:, 1], img[py, :])

        step = (size - 1) / (size - 1)
        first, last = int(lx / step), int((lx + dx) / step)
        _, _, v = read_export(os.path.join(out, "xavg.dtu"))
        want = img[:, first:last + 1].astype(np.float64).sum(axis=1) / (last - first + 1)
        check(f"{size} X average", v[:, 1], want)

        first, last = int(ly / dt), int((ly + dy) / dt)
        _, _, v = read_export(os.path.join(out, "yavg.dtu"))
        want = img[first:last + 1, :].astype(np.float64).sum(axis=0) / (last - first + 1)
        check(f"{size} Y average", v[:, 1], want)
        check(f"{size} Y average X", v[:, 0], x)
        if len(names) != 2 or len(units) != 2:
            failures.append(f"{size}: columns {names} units {units}")

if failures:
    sys.exit("\n".join(failures))
print("the four exports match numpy")
