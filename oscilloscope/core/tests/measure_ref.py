"""The oscilloscope's automatic measurements in plain Python and numpy, as
the program computes them: the hysteresis crossings, the histogram levels
(with peaks at the end bins) and the sixteen kinds. Shared by the stage
checks and the capture checks."""
import math

import numpy as np


def crossings(x):
    mn, mx = min(x), max(x)
    mid, band = (mx + mn) / 2, (mx - mn) / 6
    up, lo = mid + band, mid - band
    armed = not (x[0] > up)
    count, first, last = 0, -1, -1
    for i in range(1, len(x)):
        if armed and x[i] > up:
            count += 1
            armed = False
            if first < 0:
                first = i
            last = i
        if x[i] < lo:
            armed = True
    return count, first, last


def top_bottom(x, s):
    lo, hi = min(min(x), 0.0), max(max(x), 1.0)
    e = int((hi - lo) * 8 / 1.0)
    if 2.0 ** e > 2 ** 24:
        return None
    B = 2 ** e
    W = (hi - lo) / B
    h = [0] * B
    b = lambda v: int(min(max(math.trunc((v - lo) / W), 0), B - 1))
    p = b(x[0])
    for v in x[1:]:
        c = b(v)
        if abs(c - p) <= 1:
            h[c] += 1
        elif c > p + 1:
            for k in range(p + 1, c + 1):
                h[k] += 1
        else:
            for k in range(c, p - 1):
                h[k] += 1
        p = c
    d = [0.0] * B
    d[0] = h[1] - h[0]
    d[B - 1] = h[B - 1] - h[B - 2]
    for k in range(1, B - 1):
        d[k] = (h[k + 1] - h[k - 1]) * 0.5
    peaks, q = [], 0
    # The end bins are peaks too when the slope leaves them: the extremes of
    # a signal beyond the fixed range land there.
    if B > 1 and d[0] < 0:
        peaks.append(0)
    for k in range(B):
        if d[k] == 0:
            continue
        if d[k] < 0 and d[q] > 0:
            peaks.append(int((q + k) * 0.5))
        q = k
    if B > 1 and d[B - 1] > 0:
        peaks.append(B - 1)
    if not peaks:
        peaks = [B - 1 if d[0] >= 0 else 0]
    if len(peaks) == 1:
        i = j = peaks[0]
    else:
        first = second = None
        for pk in peaks:
            if first is None or h[pk] > h[first]:
                second, first = first, pk
            elif second is None or h[pk] > h[second]:
                second = pk
        i, j = first, second
    return (max(i, j) * W + lo) * s, (min(i, j) * W + lo) * s, h, peaks


def measure_ref(kind, x, A, dt, y=None):
    mn, mx = min(x), max(x)
    if kind in (0, 1):
        c, f, l = crossings(x)
        if c - 1 < 1:
            return None
        span = (l - f) * dt
        return (c - 1) / span if kind == 0 else span / (c - 1)
    if kind == 2:
        return float(np.mean(x)) * A
    if kind == 3:
        return (mx - mn) * A
    if kind == 4:
        return float(np.std(x, ddof=1)) * A if len(x) > 1 else None
    if kind == 5:
        return mn * A
    if kind == 6:
        return mx * A
    if kind in (7, 8):
        t = top_bottom(x, 1.0)
        top, bot = t[0], t[1]
        l10, l90 = bot + 0.1 * (top - bot), bot + 0.9 * (top - bot)
        rise = kind == 7
        start_ = (lambda v: v > l10) if rise else (lambda v: v < l90)
        end_ = (lambda v: v > l90) if rise else (lambda v: v < l10)
        reset = (lambda v: v < l10) if rise else (lambda v: v > l90)
        armed = not (x[0] >= l10) if rise else not (x[0] <= l90)
        s, e = -1, -1
        for i in range(1, len(x)):
            if e >= 0:
                break
            if s < 0:
                if armed and start_(x[i]):
                    s = i - 1
                    if end_(x[i]):
                        e = i
            elif end_(x[i]):
                e = i
            if e < 0 and reset(x[i]):
                armed, s = True, -1
        return None if s < 0 or e < 0 else (e - s) * dt
    if kind in (9, 10):
        pos = kind == 9
        level = mn + (2 / 3 if pos else 1 / 3) * (mx - mn)
        at = (lambda v: v >= level) if pos else (lambda v: v <= level)
        beyond = (lambda v: v > level) if pos else (lambda v: v < level)
        back = (lambda v: v < level) if pos else (lambda v: v > level)
        waiting = at(x[0])
        s = -1
        for i in range(1, len(x)):
            if waiting:
                if not at(x[i]):
                    waiting = False
                continue
            if s < 0:
                if beyond(x[i]):
                    s = i - 1
            elif back(x[i]):
                return (i - s) * dt
        return None
    if kind in (11, 12):
        t = top_bottom(x, 1.0)
        return (mx - t[0]) * A if kind == 11 else (t[1] - mn) * A
    if kind in (13, 14):
        t = top_bottom(x, A)
        return t[0] if kind == 13 else t[1]
    if kind == 15:
        c, f, l = crossings(x)
        P = c - 1
        if P <= 0:
            return None
        n = l - f
        kk = P / n
        j = np.arange(n)
        cs, sn = np.cos(2 * np.pi * kk * j), np.sin(2 * np.pi * kk * j)
        X, Y = np.asarray(x[f:f + n]), np.asarray(y[f:f + n])
        h = math.atan2(cs @ Y, sn @ Y) - math.atan2(cs @ X, sn @ X)
        if h > math.pi:
            h -= 2 * math.pi
        if h < -math.pi:
            h += 2 * math.pi
        return -h * 180 / math.pi
    return None


