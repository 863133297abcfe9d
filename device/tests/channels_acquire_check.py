#!/usr/bin/python3
"""Channels and gains end to end on the simulated boards.

qdev records the simulated oscilloscope with channel 1 alone, then with the
gain 10 asked through KSetAmplifyADC: numpy finds one channel in the file and
the tone's amplitude ten times larger, below the clip. For a two-device board
working as a DAC, the helper sets an attenuation factor through KSetAttenDAC,
qdev dumps the record and the word at Atten[0] decodes to the factor the
export reported. Two processes switching channels 0 and 1 of one family-A
device at once each find their channel as they left it, and both end on."""
import os, struct, subprocess, sys, tempfile

import numpy as np

bin_dir = os.environ["VARNIK_BIN"]
qdev = os.path.join(bin_dir, "qdev")
helper = os.path.join(os.environ["VARNIK_TESTS"], "channels_helper")
env = dict(os.environ)
# The simulated oscilloscope plays its tones at amplitude 8000: a gain of 10 stays below full scale at 2000.
key = "SOFTWARE/KYT/Varnik/SimDevices/{6b1f0a00-5d2e-4c31-9a77-0000000000fc}"
subprocess.run([qdev, "set-dword", key, "Amplitude", "2000"], check=True, env=env, timeout=30)


def acquire(tmp, name, *extra):
    out = os.path.join(tmp, name)
    r = subprocess.run([qdev, "acquire", "13", "0", "--seconds", "0.3", "--rate", "100000", "--channels", "2",
                        "--out", out, *extra], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    head = dict(line.split(" ", 1) for line in open(out + ".txt").read().splitlines())
    return head, np.fromfile(out, dtype="<i2").astype(np.float64)


with tempfile.TemporaryDirectory() as tmp:
    head, plain = acquire(tmp, "plain.raw")
    assert int(head["channels"]) == 1, head
    assert float(head["gain1"]) == 1.0, head
    assert len(plain) == int(head["samples"]), (len(plain), head)
    head, amplified = acquire(tmp, "gain.raw", "--gain", "10")
    assert int(head["channels"]) == 1 and float(head["gain1"]) == 10.0, head
    # Channel 1 plays 7 kHz: its peak is the amplitude, ten times larger after the gain.
    ratio = np.abs(amplified).max() / np.abs(plain).max()
    assert abs(ratio - 10.0) < 0.05, ratio
    assert np.abs(amplified).max() < 32767, "the tone reached the clip"

    out = os.path.join(tmp, "board.bin")
    # The helper keeps the board open while qdev dumps it: a first open loads the board's defaults.
    holder = subprocess.Popen([helper, "atten", "0", "0", "0.3"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    line = holder.stdout.readline()
    try:
        assert line, holder.stderr.read()
        reported = float(line)
        subprocess.run([qdev, "dump", "0", "0", "--out", out], check=True, env=env, timeout=30)
    finally:
        holder.communicate("done\n", timeout=30)
    assert holder.returncode == 0, holder.returncode
    w = struct.unpack_from("<H", open(out, "rb").read(), 672)[0]
    decoded = (((w >> 4) ^ 0x800) & 0xFFF) / 4096
    assert decoded == reported and reported == 1228 / 4096, (w, decoded, reported)
    # Two processes, two channels of one device: under the device's command lock neither undoes the other.
    togglers = [subprocess.Popen([helper, "toggle", "14", str(c), "30000"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for c in (0, 1)]
    results = [t.communicate(timeout=120) for t in togglers]
    assert all(t.returncode == 0 for t in togglers), results
    assert [int(o) for o, _ in results] == [0, 0], results
    subprocess.run([qdev, "dump", "14", "0", "--out", out], check=True, env=env, timeout=30)
    mask = struct.unpack_from("<I", open(out, "rb").read(), 12)[0]
    assert mask & 3 == 3, hex(mask)
print(f"gain ratio {ratio:.4f}; attenuation word {w:#06x} is {decoded}")
