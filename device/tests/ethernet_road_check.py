"""The acquisition road of a family A device over Ethernet, checked with
numpy: netdev-sim streams its counter, and a program on the device library
(ethernet_road_probe) opens the device with KnetOpen and KOpen, sets and maps
the ring, starts the ADC and follows the record's write position. The words
it wrote out are one counter from the start of each run, with no gap and no
repeat, across the ring's wrap and across a second start. The program is
the device's host in its own process, and then a client of a host that
knet-cli holds in another process. qdev acquire takes the same road. The
calls the road must refuse (ring sizes out of range, a second start, a map
after the device is closed) answer the library's code with its flag."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402

BIN = os.environ["VARNIK_BIN"]
PROBE = os.path.join(os.environ["VARNIK_TESTS"], "ethernet_road_probe")
QDEV = os.path.join(BIN, "qdev")
WORK = tempfile.mkdtemp(prefix="ethernet_road_")
atexit.register(shutil.rmtree, WORK, ignore_errors=True)  # the runs' files are tens of megabytes
RING = 5_160_960  # family A's ring, in words
# 8000 blocks of 480 words a second: a run passes the ring's end in less than two seconds.
BLOCK_RATE = 8000


def no_usb_device():
    """The simulated USB device of type 14 would take index 0 before the network (the path rule)."""
    os.makedirs(os.environ["VARNIK_CONFIG_DIR"], exist_ok=True)
    key = "SOFTWARE/KYT/Varnik/SimDevices/{6b1f0a00-5d2e-4c31-9a77-0000000000f1}"
    subprocess.run([QDEV, "set-dword", key, "Count", "0"], check=True, timeout=30)


# The calls the Ethernet road refuses, with the library's code and its 0x100000 flag.
REFUSALS = {
    "size below two deliveries": 0x100003,
    "size above the ring": 0x100003,
    "index -1": 0x100,
    "second start": 0x100101,
    "map after close": 0x100800,
}


def probe(port, out, seconds, runs, *extra):
    """Each run lasts `seconds`, and longer until it has passed the ring's end."""
    p = subprocess.run([PROBE, "--port", str(port), "--seconds", str(seconds), "--runs", str(runs), "--least",
                        str(RING + 100_000), "--out", out, *extra], capture_output=True, text=True, timeout=120)
    lines = [line.split() for line in p.stdout.splitlines()]
    head = next((w for w in lines if w[:2] == ["ring", "address"]), None)
    per_run = [dict(zip(w[2::2], w[3::2])) for w in lines if w[:1] == ["run"]]
    refused = dict(line[len("refusal "):].rsplit(" = ", 1) for line in p.stdout.splitlines()
                   if line.startswith("refusal "))
    return p.returncode, head, per_run, p.stderr.strip(), {k: int(v, 16) for k, v in refused.items()}


def check_counter(path, what):
    # Family A's devices send 32-bit samples, as their description claims:
    # sample i is (i mod 2**24) << 8, two words of the ring.
    words = np.fromfile(path, dtype=np.uint16)
    knet.expect(words.size > 100_000 and words.size % 2 == 0, f"{what}: {words.size} words read")
    samples = words.view(np.uint32) >> 8
    knet.expect(samples[0] == 0, f"{what}: the run's first sample is the stream's first ({samples[0]})")
    steps = np.diff(samples.astype(np.int64)) % (1 << 24)
    faults = np.flatnonzero(steps != 1)
    knet.expect(faults.size == 0, f"{what}: one counter, no gap, no repeat ({faults.size} faults, first at "
                f"{faults[:1]})")
    return words.size


def library_is_the_host():
    port = knet.free_port()
    sim = knet.Sim("A", port, "--block-rate", BLOCK_RATE, "--pattern", "counter")
    out = os.path.join(WORK, "host")
    rc, head, runs, err, refused = probe(port, out, 1, 2, "--refusals")
    knet.expect(rc == 0 and len(runs) == 2, f"the road ran twice ({runs}, {err})")
    shown = {k: hex(v) for k, v in refused.items()}
    knet.expect(refused == REFUSALS, f"the refused calls answer their codes ({shown})")
    address, size = int(head[2], 16), int(head[4])
    knet.expect(0 < address < 2**32 and address + 2 * size <= 2**32,
                f"KGetBufferADC mapped the ring below 4 GiB at {address:#x}")
    knet.expect(size == RING, f"the ring in force is the family's ({size} words)")
    first = check_counter(out + ".0", "first run")
    knet.expect(first > RING, f"the first run passed the ring's end ({first} words)")
    check_counter(out + ".1", "second run")
    knet.expect(runs[0]["realigned"] == "0", "the first start began at the position read before it")
    sim.stop()


def library_is_a_client():
    port = knet.free_port()
    sim = knet.Sim("A", port, "--block-rate", BLOCK_RATE, "--pattern", "counter")
    host = knet.Cli("A", tcp=True)
    knet.expect(host.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "knet-cli holds the device")
    out = os.path.join(WORK, "client")
    rc, head, runs, err, _ = probe(port, out, 1, 2)
    knet.expect(rc == 0 and len(runs) == 2, f"the client ran the road twice ({runs}, {err})")
    address = int(head[2], 16)
    knet.expect(0 < address < 2**32, f"the host's ring mapped into the client below 4 GiB at {address:#x}")
    knet.expect(runs[0]["realigned"] == "0", "the client's first start began at the position read before it")
    check_counter(out + ".0", "client's first run")
    check_counter(out + ".1", "client's second run")
    host.quit()
    sim.stop()


def qdev_acquire():
    """Two runs of qdev as a client of a knet-cli host: the second starts where
    the first left the write position, and the host begins again at 0."""
    port = knet.free_port()
    sim = knet.Sim("A", port, "--block-rate", BLOCK_RATE, "--pattern", "counter")
    # qdev takes as many words as the record's rate gives for its time: the
    # device's divider 40 (2 MHz) on two inputs is about what the stream carries.
    sim.control("rate 40")
    host = knet.Cli("A", tcp=True)
    knet.expect(host.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "knet-cli holds the device")
    for run in range(2):
        out = os.path.join(WORK, f"qdev{run}.raw")
        p = subprocess.run([QDEV, "acquire", "14", "0", "--address", "127.0.0.1", "--port", str(port), "--seconds",
                            "1", "--out", out], capture_output=True, text=True, timeout=120)
        knet.expect(p.returncode == 0, f"qdev acquire over Ethernet, run {run} ({p.stderr.strip()})")
        head = dict(line.split(" ", 1) for line in open(out + ".txt").read().splitlines())
        knet.expect(head["overrun"] == "0" and float(head["rate"]) == 2e6, f"qdev's record of the run ({head})")
        check_counter(out, f"qdev acquire, run {run}")
    host.quit()
    sim.stop()


no_usb_device()
library_is_the_host()
library_is_a_client()
qdev_acquire()
print("ok: all")
