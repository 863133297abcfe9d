#!/usr/bin/env python3
"""Checks Calvix's magnitude and distance through the shared library against
the same formulas computed here."""
import ctypes
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import sanitizer  # noqa: E402

LIBRARY = os.path.join(os.environ["VARNIK_LIB"], "libCalvix.so")
sanitizer.preload_runtime(LIBRARY)
lib = ctypes.CDLL(LIBRARY)
# C++ linkage: the names carry their argument types (the reference is a pointer).
magnitude = getattr(lib, "_Z12kmkMagnitudeddddddRd")
magnitude.restype = ctypes.c_int32
magnitude.argtypes = [ctypes.c_double] * 6 + [ctypes.POINTER(ctypes.c_double)]
distance = getattr(lib, "_Z11kmkDistancedddRd")
distance.restype = ctypes.c_int32
distance.argtypes = [ctypes.c_double] * 3 + [ctypes.POINTER(ctypes.c_double)]

rng = random.Random(124)
failures = 0
for _ in range(200):
    a = [rng.uniform(0.01, 500.0) for _ in range(5)] + [rng.uniform(-5, 5)]
    out = ctypes.c_double()
    status = magnitude(*a, ctypes.byref(out))
    expected = math.log10(a[2] / 111.135) * a[3] + math.log10(a[0] * 1000 / a[1]) + a[4] + a[5]
    if status != 0 or not math.isclose(out.value, expected, rel_tol=1e-12, abs_tol=1e-12):
        print("kmkMagnitude", a, status, out.value, expected)
        failures += 1
    a1, a2, a3 = rng.uniform(0.1, 50), rng.uniform(0.1, 8), rng.uniform(1.01, 3)
    status = distance(a1, a2, a3, ctypes.byref(out))
    if status != 0 or not math.isclose(out.value, a1 * a2 / (a3 - 1), rel_tol=1e-12):
        print("kmkDistance", a1, a2, a3, status, out.value)
        failures += 1
print("calvix formulas:", "FAILED" if failures else "ok")
sys.exit(1 if failures else 0)
