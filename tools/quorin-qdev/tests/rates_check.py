#!/usr/bin/python3
"""qdev rates on the simulated devices. On the oscilloscope every rate that a
step or a request answers is 100 MHz over the divider the device reports
afterwards, and a request is never answered below itself; the board of type 0
walks its standard list. Then a rate set with KSetFreqADC alone reaches the
producer: qdev acquire keeps the device's divider, and numpy finds the
board's tones at their bins for that rate."""
import os, subprocess, sys, tempfile

import numpy as np

qdev = os.path.join(os.environ["VARNIK_BIN"], "qdev")
env = dict(os.environ)


def rates(*args):
    r = subprocess.run([qdev, "rates", *args], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, (args, r.returncode, r.stderr)
    return [line.split() for line in r.stdout.splitlines()]


lines = rates("13", "0")
adc = [float(l[2]) for l in lines if l[:2] == ["list", "adc"]]
assert adc == [50e6, 25e6, 10e6, 5e6, 2e6, 1e6, 500e3], adc
assert ["end", "adc", "0x200"] in lines and ["end", "dac", "0xFF00"] in lines, lines
answered = 0
for kind, _, arg, status, hz, rate in (l for l in lines if l[0] in ("step", "set")):
    request, hz, rate = float(arg), float(hz), int(rate)
    if status != "0x0":
        assert hz == 0, (kind, arg, status, hz)
        if kind == "set" and request <= 0:
            assert status == "0x200", (arg, status)
        continue
    assert abs(hz - 100e6 / rate) <= 1e-9 * hz, (kind, arg, hz, rate)
    if kind == "set":
        assert hz >= request, (request, hz)
    answered += 1
assert answered >= 8, lines

board = [float(l[2]) for l in rates("0", "0") if l[:2] == ["list", "adc"]]
assert board == [25000, 20000, 10000, 5000, 2500], board

rate, seconds, tones = 250_000.0, 1.0, (1000.0, 7000.0)
(set_line,) = rates("13", "0", "--set", str(int(rate)))
assert set_line[3] == "0x0" and float(set_line[4]) == rate, set_line
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "capture.raw")
    r = subprocess.run([qdev, "acquire", "13", "0", "--seconds", str(seconds), "--rate", str(int(rate)),
                        "--set-freq", "--out", out], env=env, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    head = dict(line.split(" ", 1) for line in open(out + ".txt").read().splitlines())
    data = np.fromfile(out, dtype="<i2")
assert float(head["rate"]) == rate, head
channels = int(head["channels"])
frames = data.reshape(-1, channels).astype(np.float64)
n = len(frames)
assert n > rate * seconds / 2, n
for c, tone in enumerate(tones[:channels]):
    spectrum = np.abs(np.fft.rfft(frames[:, c] * np.hanning(n)))
    peak = np.fft.rfftfreq(n, 1 / rate)[np.argmax(spectrum)]
    assert abs(peak - tone) <= 2 * rate / n, (c, peak, tone)
print(f"rates: {answered} answers at 100 MHz / Rate; at {rate:g} Hz {n} frames, tones at their bins")
