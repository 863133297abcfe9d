#!/usr/bin/python3
"""qdev acquire records two channels of the simulated oscilloscope along the
acquisition road; numpy checks each channel's tone, the sample count and
that no sample was lost or repeated across the ring wraps. While it runs, a
second qdev must be refused the device. With --bluetooth the USB device is
switched off and the Bluetooth stand-in serves the same road.

With --rate R --seconds S (up to the board's 50 MHz) the record is checked
sample by sample against the tones the simulated board plays, in blocks so a
large record does not fill the memory, and the simulator's processor time
that qdev reports is printed."""
import os, subprocess, sys, tempfile, time

import numpy as np

bin_dir = os.environ["VARNIK_BIN"]
qdev = os.path.join(bin_dir, "qdev")
bluetooth = "--bluetooth" in sys.argv
def arg(name, default):
    return float(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default
seconds, rate, tones = arg("--seconds", 2.0), arg("--rate", 1_000_000.0), (1000.0, 7000.0)
exact = "--rate" in sys.argv
amplitude = 8000.0

env = dict(os.environ)
if bluetooth:
    # The settings store is a file of the sandbox: switch the USB oscilloscope off.
    cfg = env["VARNIK_CONFIG_DIR"]
    os.makedirs(cfg, exist_ok=True)
    key = "SOFTWARE/KYT/Varnik/SimDevices/{6b1f0a00-5d2e-4c31-9a77-0000000000fc}"
    subprocess.run([qdev, "set-dword", key, "Count", "0"], check=True, env=env, timeout=30)

# Requests that do not fit the ring's 32 bits or the sample count are refused, never cut.
for bad in (["--ring", "5000000000"], ["--ring", "-3"], ["--seconds", "1e30"], ["--rate", "0"]):
    r = subprocess.run([qdev, "acquire", "13", "0", "--show", *bad], env=env, capture_output=True, timeout=30)
    assert r.returncode == 2, (bad, r.returncode)

def check_exact(out, head):
    """Every sample against round(A sin(2 pi f k / rate)), within one step of rounding."""
    channels, n = int(head["channels"]), int(head["samples"])
    data = np.memmap(out, dtype="<i2", mode="r").reshape(-1, channels)
    assert len(data) == n, (len(data), n)
    block = 4_000_000
    for start in range(0, n, block):
        k = np.arange(start, min(n, start + block), dtype=np.float64)
        for c, tone in enumerate(tones):
            want = np.rint(amplitude * np.sin(2 * np.pi * np.fmod(tone * k / rate, 1.0)))
            diff = np.abs(data[start:start + len(k), c].astype(np.float64) - want)
            bad = int(np.argmax(diff))
            assert diff[bad] <= 1, f"channel {c} frame {start + bad}: {data[start + bad, c]} for {want[bad]}"
    return n

with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "capture.raw")
    # The default ring at full rate (qdev picks it); a small one at the usual rate, so it wraps
    # about eight times, yet holds a quarter second, which a poll on a busy machine stays within.
    ring = [] if exact else ["--ring", "524288"]
    run = subprocess.Popen([qdev, "acquire", "13", "0", "--seconds", str(seconds), *ring,
                            "--rate", str(int(rate)), "--out", out], env=env, stderr=subprocess.PIPE, text=True)
    time.sleep(min(1.0, seconds / 2))
    second = subprocess.run([qdev, "exclusive-once", "13", "0"], env=env, capture_output=True, text=True, timeout=30)
    err = run.communicate(timeout=120)[1]
    assert run.returncode == 0, err
    assert second.stdout.strip() == "0x800", f"second qdev: {second.stdout!r}"
    head = dict(line.split(" ", 1) for line in open(out + ".txt").read().splitlines())
    if exact:
        assert head["overrun"] == "0" and int(head["channels"]) == 2 and float(head["rate"]) == rate, head
        assert int(head["samples"]) == int(seconds * rate), head
        n = check_exact(out, head)
        cpu = [line for line in err.splitlines() if line.startswith("thread sim-producer")]
        assert cpu, err
        print(f"usb at {rate / 1e6:g} MHz: {n} frames of 2 channels equal to the tones; {cpu[0]}")
        sys.exit(0)
    data = np.fromfile(out, dtype="<i2")

channels = int(head["channels"])
got_rate = float(head["rate"])
assert channels == 2 and abs(got_rate - rate) < 1e-6, head
frames = data.reshape(-1, channels).astype(np.float64)
n = len(frames)
poll = 0.1 * rate
assert abs(n - seconds * rate) <= poll, (n, seconds * rate)
assert head["overrun"] == "0", head
t = np.arange(n) / rate
for c, tone in enumerate(tones):
    x = frames[:, c]
    spectrum = np.abs(np.fft.rfft(x * np.hanning(n)))
    peak = np.fft.rfftfreq(n, 1 / rate)[np.argmax(spectrum)]
    assert abs(peak - tone) <= 2 * rate / n, (c, peak, tone)
    # One sine over the whole record: a lost or repeated block would break the phase.
    basis = np.column_stack([np.sin(2 * np.pi * tone * t), np.cos(2 * np.pi * tone * t), np.ones(n)])
    coef, *_ = np.linalg.lstsq(basis, x, rcond=None)
    residual = x - basis @ coef
    rms = float(np.sqrt(np.mean(residual ** 2)))
    assert rms < 0.6, (c, rms)  # quantisation of rounding to integers: 1/sqrt(12)
print(f"{'bluetooth' if bluetooth else 'usb'}: {n} frames, tones found, no gap")
