#!/usr/bin/env python3
"""Checks every Tenvar formula through the shared library against the same
formula computed here, over a spread of argument sets."""
import ctypes
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import sanitizer  # noqa: E402

LIBRARY = os.path.join(os.environ["VARNIK_LIB"], "libTenvar.so")
sanitizer.preload_runtime(LIBRARY)
lib = ctypes.CDLL(LIBRARY)
G = 9.80665
INV_2PI = 0.15915494309189535


def pressure(a):
    return (((a[7] - a[4]) * a[0] * G * 1e-6 + a[8]) * (a[1] - a[3]) / (a[6] - a[3])
            + a[5] * (a[6] - a[1]) / (a[6] - a[3]) - (a[2] - a[4]) * a[0] * G * 1e-6)


def summary(a):
    s = a[0] - a[1]
    return max(abs(s + a[2] + a[3]), abs(s + a[2] - a[3]), abs(s - a[2] + a[3]), abs(s - a[2] - a[3]))


FORMULAS = {
    "kksPressureInSection": (9, pressure),
    "kksTemperatureInSection": (5, lambda a: (a[3] - a[0]) / (a[3] - a[1]) * a[2] + (a[0] - a[1]) / (a[3] - a[1]) * a[4]),
    "kksSeismoValueInSection": (4, lambda a: (a[1] * a[2] + a[0] * a[3]) / (a[1] + a[3])),
    "kksAxialTensionOnPressure": (4, lambda a: a[1] * a[3] * a[0] / (2 * a[2])),
    "kksAxialTensionOnTemperature": (4, lambda a: (a[0] - a[1]) * (a[2] * a[3])),
    "kksAxialTensionOnBending": (3, lambda a: a[1] * a[2] / (2 * a[0] * 1000)),
    "kksAxialTensionOnSeismo": (4, lambda a: a[2] * INV_2PI * a[1] * a[0] / (a[3] * 1000000)),
    "kksSummaryAxialTension": (4, summary),
    "kksRingTensionOnPressure": (3, lambda a: a[0] * a[1] / (2 * a[2])),
    "kksTension": (2, lambda a: max(math.sqrt(a[0] ** 2 - a[0] * a[1] + a[1] ** 2),
                                    math.sqrt(a[0] ** 2 + a[0] * a[1] + a[1] ** 2))),
}

rng = random.Random(13)
failures = 0
for name, (arity, formula) in FORMULAS.items():
    fn = getattr(lib, name)
    fn.restype = ctypes.c_int32
    fn.argtypes = [ctypes.c_double] * arity + [ctypes.POINTER(ctypes.c_double)]
    for _ in range(50):
        args = [rng.uniform(0.1, 100.0) for _ in range(arity)]
        out = ctypes.c_double(-1)
        status = fn(*args, ctypes.byref(out))
        expected = formula(args)
        if status != 0 or not math.isclose(out.value, expected, rel_tol=1e-12, abs_tol=1e-15):
            print(f"{name}{tuple(args)}: status {status}, got {out.value!r}, expected {expected!r}")
            failures += 1
print("tenvar formulas:", "FAILED" if failures else "ok")
sys.exit(1 if failures else 0)
