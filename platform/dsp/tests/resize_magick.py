#!/usr/bin/env python3
"""The cubic resize (Catmull-Rom, B = 0, C = 0.5, replicated borders) against
ImageMagick's -filter Catrom -resize on the same float picture. ImageMagick
widens the kernel when it shrinks (antialiasing) and ours keeps it at the
source's scale, so the cases enlarge, or keep one axis and enlarge the other;
ImageMagick here is a 16-bit build, so values lie in 0.25..0.75 (the kernel's
overshoot stays inside 0..1) and agree within a few 16-bit steps. The border
pixels are left out: ImageMagick's virtual pixels at the edge are not a plain
replication of the last column."""
import os
import subprocess
import sys
import tempfile

import numpy as np

probe = sys.argv[1]
rng = np.random.default_rng(5)
failures = []


def write_pfm(path, a):
    h, w = a.shape
    with open(path, "wb") as f:
        f.write(b"Pf\n%d %d\n-1.0\n" % (w, h))
        f.write(a[::-1].astype("<f4").tobytes())  # PFM rows run from the bottom


def read_pfm(path):
    with open(path, "rb") as f:
        assert f.readline().strip() == b"Pf"
        w, h = map(int, f.readline().split())
        scale = float(f.readline())
        data = np.frombuffer(f.read(), dtype="<f4" if scale < 0 else ">f4")
    return data.reshape(h, w)[::-1]


cases = [(6, 5, 12, 10), (6, 5, 15, 5), (5, 4, 5, 11), (16, 9, 37, 23), (7, 7, 20, 30)]
with tempfile.TemporaryDirectory() as tmp:
    for sw, sh, dw, dh in cases:
        src = rng.uniform(0.25, 0.75, size=(sh, sw)).astype(np.float32)
        write_pfm(os.path.join(tmp, "in.pfm"), src)
        subprocess.run(["convert", os.path.join(tmp, "in.pfm"), "-filter", "Catrom", "-resize",
                        "%dx%d!" % (dw, dh), os.path.join(tmp, "out.pfm")], check=True)
        want = read_pfm(os.path.join(tmp, "out.pfm"))
        text = "cubic %d %d %d %d\n" % (sw, sh, dw, dh) + "\n".join("%.9g" % v for v in src.ravel()) + "\n"
        run = subprocess.run([probe], input=text, capture_output=True, text=True)
        lines = run.stdout.split()
        if run.returncode != 0 or lines[0] != "ok":
            failures.append("%s: probe %s %s" % ((sw, sh, dw, dh), run.returncode, run.stderr.strip()))
            continue
        got = np.array([float(v) for v in lines[1:]], dtype=np.float32).reshape(dh, dw)
        # Interior: the target pixels whose four taps lie inside the picture on both axes.
        def inner(n_src, n_dst):
            x = (np.arange(n_dst) + 0.5) * n_src / n_dst - 0.5
            return (np.floor(x) >= 1) & (np.floor(x) + 2 <= n_src - 1) if n_src != n_dst else np.ones(n_dst, bool)
        mask = np.outer(inner(sh, dh), inner(sw, dw))
        worst = float(np.max(np.abs(got - want)[mask])) if mask.any() else 0.0
        if not mask.any():
            failures.append("%s: no interior pixels to compare" % ((sw, sh, dw, dh),))
        elif worst > 4e-4:
            failures.append("%s: interior differs by %g" % ((sw, sh, dw, dh), worst))

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
