#!/usr/bin/python3
"""Captures of the simulated oscilloscope, measured: osc-probe records a
square, a sine and a triangle on channel 1 with offsets that take them below
zero, at a time base shown as recorded and at one that is interpolated
(linear, sin(x)/x), and the program's levels, rise and fall times,
overshoots and frequency must be what the reference measurements (numpy)
give on the same shown samples; the frequency within 0.1 % of the tone
(so the time step is the recorded interval over the interpolation factor),
and, as recorded, the square's and the sine's levels at the wave's own."""
import csv, os, subprocess, sys, tempfile

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "oscilloscope/core/tests"))
from measure_ref import measure_ref  # noqa: E402

bin_dir = os.environ["VARNIK_BIN"]
probe, qdev = os.path.join(bin_dir, "osc-probe"), os.path.join(bin_dir, "qdev")
work = tempfile.mkdtemp(prefix="osc-captures-")
os.environ["VARNIK_CONFIG_DIR"] = os.path.join(work, "config")
os.environ["VARNIK_RUNTIME_DIR"] = os.path.join(work, "run")
os.makedirs(os.environ["VARNIK_RUNTIME_DIR"], mode=0o700)
key = "SOFTWARE/KYT/Varnik/SimDevices/{6b1f0a00-5d2e-4c31-9a77-0000000000fc}"
failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail), flush=True)
    if not ok:
        failures.append(name)


def dword(name, value):
    subprocess.run([qdev, "set-dword", key, name, str(value & 0xFFFFFFFF)], check=True, timeout=30)


KINDS = [0, 7, 8, 11, 12, 13, 14]
ROWS = ",".join(f"{k}.0" for k in KINDS[:5])
ROWS2 = ",".join(f"{k}.0" for k in KINDS[5:])
# wave, level and offset (mV): low and high ends of each wave
waves = [("square", 1, 500, -300), ("sine", 0, 600, -200), ("triangle", 2, 500, -100)]
# time base, interpolation kinds, tone: 250 us per division is shown as
# recorded (2500 points); 25 us per division is interpolated.
runs = [("250 мкс", [0], 1000), ("25.0 мкс", [1, 2], 10000)]
A = 10 * 0.2  # 200 mV per division
for name, shape, level, offset in waves:
    for ch, (w, lv, off) in ((1, (shape, level, offset)), (2, (0, 200, 0))):
        dword(f"Wave{ch}", w)
        dword(f"Level{ch}mV", lv)
        dword(f"Offset{ch}mV", off)
    for timebase, kinds, tone in runs:
        dword("Tone1Hz", tone)
        for interp in kinds:
            tag = f"{name} at {timebase}, interpolation {interp}"
            values = {}
            for rows in (ROWS, ROWS2):
                out = os.path.join(work, f"{name}-{tone}-{interp}-{len(values)}")
                r = subprocess.run([probe, "run", "--out", out, "--ticks", "8", "--timebase", timebase, "--volts",
                                    "200 мВ", "--interpolation", str(interp), "--rows", rows],
                                   capture_output=True, text=True, timeout=120)
                if r.returncode != 0:
                    check(tag + ": osc-probe runs", False, r.stderr)
                    continue
                with open(os.path.join(out, "measurements.csv")) as f:
                    for row in list(csv.reader(f))[1:]:
                        if int(row[0]) < len(rows.split(",")):
                            values[int(row[1])] = float(row[3]) if row[3] else None
                with open(os.path.join(out, "display.csv")) as f:
                    display = list(csv.reader(f))[1:]
            if len(values) != len(KINDS):
                continue
            t = [float(x[0]) for x in display]
            x = [float(x[2]) / A for x in display]  # back in the loop's scaled units
            dt = t[1] - t[0]
            for kind in KINDS:
                got, ref = values[kind], measure_ref(kind, x, A, dt)
                same = (got is None and ref is None) or (
                    got is not None and ref is not None and abs(got - ref) <= 1e-6 * abs(ref) + 1e-7)  # the CSV's 12 digits
                check(f"{tag}: kind {kind} as the reference", same, f"{got} against {ref}")
            f = values[0]
            check(f"{tag}: frequency within 0.1 %", f is not None and abs(f - tone) <= 1e-3 * tone, repr(f))
            lo, hi = (offset - level) / 1000, (offset + level) / 1000
            # A triangle has no flat level for the histogram to find; after an
            # interpolation its ramps fill the bins between the levels, which
            # the reference comparison above covers.
            if shape != 2 and interp == 0:
                bin_v = A * (max(max(x), 1.0) - min(min(x), 0.0)) / 2 ** int((max(max(x), 1.0) - min(min(x), 0.0)) * 8)
                check(f"{tag}: low level", values[14] is not None and abs(values[14] - lo) <= 2 * bin_v + 0.01,
                      f"{values[14]} against {lo}")
                check(f"{tag}: high level", values[13] is not None and abs(values[13] - hi) <= 2 * bin_v + 0.01,
                      f"{values[13]} against {hi}")

if failures:
    print(f"{len(failures)} checks failed")
    sys.exit(1)
print("every capture is measured as the reference measures it")
