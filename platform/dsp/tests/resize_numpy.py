#!/usr/bin/env python3
"""The picture resize against numpy: target pixel d takes source coordinate
(d + 0.5) * src / dst - 0.5 (pixel centres meet); nearest takes the cell that
holds it, linear weighs two neighbours per axis with the edge pixel replicated
outside. Small pictures, both interpolations, shrinking and enlarging."""
import subprocess
import sys

import numpy as np

probe = sys.argv[1]
rng = np.random.default_rng(11)
failures = []


def reference(src, dw, dh, kind):
    sh, sw = src.shape

    def axis(n_src, n_dst):
        d = np.arange(n_dst, dtype=np.int64)
        if kind == "nearest":
            i = np.minimum((2 * d + 1) * n_src // (2 * n_dst), n_src - 1)
            return i, i, np.zeros(n_dst)
        num = (2 * d + 1) * n_src - n_dst
        i = num // (2 * n_dst)
        return np.clip(i, 0, n_src - 1), np.clip(i + 1, 0, n_src - 1), (num - i * 2 * n_dst) / (2 * n_dst)

    x0, x1, wx = axis(sw, dw)
    y0, y1, wy = axis(sh, dh)
    s = src.astype(np.float64)
    top = s[y0][:, x0] + (s[y0][:, x1] - s[y0][:, x0]) * wx
    bottom = s[y1][:, x0] + (s[y1][:, x1] - s[y1][:, x0]) * wx
    return (top + (bottom - top) * wy[:, None]).astype(np.float32)


cases = [(4, 3, 8, 6), (8, 6, 4, 3), (5, 5, 3, 7), (7, 3, 7, 3), (400, 300, 37, 23), (6, 4, 13, 9), (1, 1, 3, 2),
         (3, 1, 1, 1)]
for kind in ("nearest", "linear"):
    for sw, sh, dw, dh in cases:
        # Packed colours as the screen keeps them: integers below 2^24.
        src = rng.integers(0, 1 << 24, size=(sh, sw)).astype(np.float32)
        text = "%s %d %d %d %d\n" % (kind, sw, sh, dw, dh) + "\n".join("%.9g" % v for v in src.ravel())
        out = subprocess.run([probe], input=text, capture_output=True, text=True)
        lines = out.stdout.split()
        got = np.array([float(v) for v in lines[1:]], dtype=np.float32).reshape(dh, dw) if out.returncode == 0 else None
        want = reference(src, dw, dh, kind)
        ok = got is not None and np.allclose(got, want, rtol=0, atol=2.0 if kind == "linear" else 0.0)
        print(("ok   " if ok else "FAIL ") + "%s %dx%d -> %dx%d" % (kind, sw, sh, dw, dh), flush=True)
        if not ok:
            failures.append((kind, sw, sh, dw, dh))
            if got is not None:
                print("  largest difference %g" % np.abs(got - want).max())
            else:
                print("  probe: %s %s" % (out.returncode, out.stderr.strip()))
sys.exit(1 if failures else 0)
