#!/usr/bin/python3
"""osc-probe on the simulated oscilloscope: the board is set to play sines of
1000 Hz on channel 1 and 7000 Hz on channel 2 at 8000 of 32768; numpy finds each tone's
frequency and amplitude in the dumped display arrays, and the spectra and the
measurements must show the same."""
import csv, math, os, subprocess, sys, tempfile

import numpy as np

probe = os.path.join(os.environ["VARNIK_BIN"], "osc-probe")
qdev = os.path.join(os.environ["VARNIK_BIN"], "qdev")
out = tempfile.mkdtemp(prefix="osc-probe-")
failures = []
# A setup of its own: the board's signals are set here, for this test only.
os.environ["VARNIK_CONFIG_DIR"] = os.path.join(out, "config")
os.environ["VARNIK_RUNTIME_DIR"] = os.path.join(out, "run")
os.makedirs(os.environ["VARNIK_RUNTIME_DIR"], mode=0o700)
key = "SOFTWARE/KYT/Varnik/SimDevices/{6b1f0a00-5d2e-4c31-9a77-0000000000fc}"
for name, value in (("Wave1", 0), ("Tone1Hz", 1000), ("Wave2", 0), ("Tone2Hz", 7000), ("Amplitude", 8000),
                    ("Offset1mV", 0), ("Offset2mV", 0)):
    subprocess.run([qdev, "set-dword", key, name, str(value)], check=True, timeout=30)


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")


r = subprocess.run([probe, "list"], capture_output=True, text=True, timeout=60)
check("list", r.returncode == 0 and r.stdout.splitlines()[0] == "0 1130", r.stdout + r.stderr)
r = subprocess.run([probe, "run"], capture_output=True, text=True, timeout=60)
check("run without --out is refused", r.returncode == 2, str(r.returncode))
r = subprocess.run([probe, "run", "--out", out, "--timebase", "3.00 мс"], capture_output=True, text=True, timeout=60)
check("an entry the time base does not have is refused", r.returncode == 2 and "3.00" in r.stderr, r.stderr)

# The simulated board writes every sample, so it keeps all 126 of a cycle:
# 1260 points over the 11.5 ms sweep, 10 ms shown, at the rate the sweep
# stands for (within the board's divider step of 0.1 %).
dt_sweep = np.float32(np.float32(0.001) * 1.15 * 10) / 1260
r = subprocess.run([probe, "run", "--out", out, "--ticks", "6", "--rate", str(int(1 / dt_sweep)), "--board-divider",
                    "10", "--board-keep", "126", "--timebase", "1.00 мс", "--volts", "1.00 В", "--window", "1"],
                   capture_output=True, text=True, timeout=120)
if r.returncode != 0:
    print(r.stdout, r.stderr)
    sys.exit(1)


def read(name):
    with open(os.path.join(out, name)) as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


amplitude = 8000 / 65536 * 10  # volts at 1 V per division
_, display = read("display.csv")
t = np.array([float(x[0]) for x in display])
dt = t[1] - t[0]
check("time step", abs(dt - dt_sweep) < 1e-6 * dt_sweep, repr(dt))
for col, tone in ((2, 1000.0), (3, 7000.0)):
    y = np.array([float(x[col]) for x in display])
    # A least-squares fit of the tone finds its amplitude; the spectrum its frequency.
    spec = np.abs(np.fft.rfft(y * np.hanning(len(y)), 16 * len(y)))
    f = np.argmax(spec) / (16 * len(y) * dt)
    check(f"channel {col - 1} frequency", abs(f - tone) < 0.01 * tone, repr(f))
    basis = np.column_stack([np.sin(2 * np.pi * tone * t), np.cos(2 * np.pi * tone * t)])
    coef, *_ = np.linalg.lstsq(basis, y, rcond=None)
    check(f"channel {col - 1} amplitude", abs(math.hypot(*coef) - amplitude) < 0.01 * amplitude, repr(coef))
math_ = np.array([float(x[1]) for x in display])
check("math channel is the sum", np.allclose(math_, [float(x[2]) + float(x[3]) for x in display], rtol=0, atol=1e-9))

_, spectrum = read("spectrum.csv")
freq = np.array([float(x[0]) for x in spectrum])
for col, tone in ((1, 1000.0), (2, 7000.0)):
    level = np.array([float(x[col]) for x in spectrum])
    k = int(np.argmax(level))
    check(f"spectrum {col} peak frequency", abs(freq[k] - tone) < 2 * (freq[1] - freq[0]), repr(freq[k]))
    want = amplitude / math.sqrt(2) * 1000  # RMS millivolts
    check(f"spectrum {col} RMS level", abs(level[k] - want) < 0.03 * want, f"{level[k]} against {want}")

_, rows = read("measurements.csv")
value = {int(x[0]): (float(x[3]) if x[3] else None) for x in rows}
check("measured frequency of channel 1", value[0] is not None and abs(value[0] - 1000) < 10, repr(value[0]))
check("measured peak to peak", value[1] is not None and abs(value[1] - 2 * amplitude) < 0.01 * amplitude,
      repr(value[1]))
check("measured RMS", value[2] is not None and abs(value[2] - amplitude / math.sqrt(2)) < 0.01 * amplitude,
      repr(value[2]))
check("measured frequency of channel 2", value[3] is not None and abs(value[3] - 7000) < 70, repr(value[3]))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("osc-probe shows the simulated tones")
