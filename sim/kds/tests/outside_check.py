#!/usr/bin/env python3
"""kds-sim and kds-probe from outside: the probe sees the ADC write position
rise, numpy finds the sine's frequency and amplitude in the shared buffer,
killing the server brings the guest's reconnect attempts every 5 s and a
restarted server is found again, and a peer in the server's place that sends
a length word of 8193 gets "protocol error" and a reconnect."""
import atexit
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time

import numpy as np

BIN = os.environ["VARNIK_BIN"]
problems = []
# Every process this check starts ends with it, also when a step raises: a
# server left running would hold ctest's output pipe open until its timeout.
started = []


def end_started():
    for p in started:
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


atexit.register(end_started)


def check(ok, text):
    print(("ok   " if ok else "FAIL ") + text)
    if not ok:
        problems.append(text)


def start_sim():
    sim = subprocess.Popen([f"{BIN}/kds-sim", "--model", "nwf_q7", "--dev", "4", "--tone", "1000"],
                           stdout=subprocess.PIPE, text=True)
    started.append(sim)
    paths = {}
    for line in sim.stdout:
        m = re.match(r"device 4 nwf_q7 (adc|dac) (\S+)", line)
        if m:
            paths[m.group(1)] = m.group(2)
        if line.startswith("listening"):
            return sim, paths, line.split(" ", 1)[1].strip()
    raise SystemExit("kds-sim did not start")


class Probe:
    """kds-probe with the guest's debug lines; its two streams are collected."""

    def __init__(self, *args):
        env = dict(os.environ, VARNIK_DEBUG="1")
        self.p = subprocess.Popen([f"{BIN}/kds-probe", "4", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, env=env)
        started.append(self.p)
        self.out, self.err = [], []
        for stream, into in ((self.p.stdout, self.out), (self.p.stderr, self.err)):
            threading.Thread(target=lambda s=stream, i=into: [i.append(line) for line in s], daemon=True).start()

    def positions(self):
        return [int(m.group(1)) for m in (re.match(r"position (\d+)", l) for l in list(self.out)) if m]

    def stop(self):
        self.p.terminate()
        self.p.wait(5)


sim, paths, socket_path = start_sim()
# Written at the stream's rate: the buffers live in shared memory, which is never written back to a disk.
check(all(paths.get(k, "").startswith("/dev/shm/") for k in ("adc", "dac")), f"the buffers are shared memory: {paths}")
probe = Probe()
time.sleep(3.5)
pos = probe.positions()
check(len(pos) >= 3 and pos == sorted(pos) and pos[-1] > pos[0], f"the probe sees the position rise: {pos}")

# Two channels interleaved at 1 MHz: channel 0 carries 1000 Hz, channel 1 2000 Hz, half of full scale.
ring = np.memmap(paths["adc"], dtype="<i2", mode="r")
end = (pos[-1] // 2) * 2 if pos else 0
frames = 1 << 18
if end >= 2 * frames:
    block = np.array(ring[end - 2 * frames:end], dtype=np.float64).reshape(-1, 2)
    for channel, want in ((0, 1000.0), (1, 2000.0)):
        x = block[:, channel]
        spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
        peak = np.fft.rfftfreq(len(x), 1 / 1e6)[int(np.argmax(spectrum))]
        amplitude = (x.max() - x.min()) / 2 * 10.0 / 32768
        check(abs(peak - want) < 10, f"channel {channel}: sine of {peak:.1f} Hz (wanted {want})")
        check(abs(amplitude - 5.0) < 0.05, f"channel {channel}: amplitude {amplitude:.3f} V (wanted 5)")
else:
    check(False, "enough samples in the buffer")

sim.terminate()
sim.wait(5)
time.sleep(11)
tries = [l for l in probe.err if re.match(r"\[guest#\S+\] connect error", l)]
check(len(tries) >= 2, f"reconnect attempts while the server is away: {len(tries)}")
sim, paths, socket_path = start_sim()
count = len(probe.positions())
time.sleep(7)
again = probe.positions()[count:]
check(len(again) >= 1, f"the restarted server is found again: {again}")
probe.stop()
sim.terminate()
sim.wait(5)

# A peer in the server's place: a handshake reply, then a length word of 8193.
os.unlink(socket_path) if os.path.exists(socket_path) else None
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(socket_path)
os.chmod(socket_path, 0o600)
server.listen(4)
connections = []


def serve():
    while len(connections) < 2:
        c, _ = server.accept()
        connections.append(time.time())
        c.recv(64)
        c.sendall(struct.pack("<IIII", 16, 1, 0, 0))
        c.sendall(struct.pack("<IIII", 8193, 3, 0, 0) + b"\0" * 4)
        time.sleep(0.2)
        c.close()


threading.Thread(target=serve, daemon=True).start()
probe = Probe("--wait", "20")
time.sleep(7)
probe.stop()
check(any("] protocol error" in l for l in probe.err), "the guest logs a protocol error")
check(len(connections) >= 2, f"and connects again: {len(connections)} connections")
server.close()
os.unlink(socket_path)
sys.exit(1 if problems else 0)
