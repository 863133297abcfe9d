"""Two programs on the device library follow one Ethernet stream at once,
each a client of the host that knet-cli holds, and take the write position
from the record the library gives them. One of them is stopped for longer
than the ring lasts: it reports exactly the words it lost (the counter jumps
there by that many, and what it read and lost make up its whole span); the
other, which ran all the time, loses none, also beside a busy machine's
lagging messages.

The device plays family A's 32-bit samples, as its configuration block says,
each a counter above clear status bits: a stream of 16-bit words read as
32-bit samples would have its pulse-per-second and critical-error bits
switching every few dozen samples, and the host would send every guest tens
of thousands of pulse messages a second, which a loaded machine's guests
cannot take in time."""
import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402

BIN = os.environ["VARNIK_BIN"]
FOLLOWER = os.path.join(os.environ["VARNIK_TESTS"], "ring_follower")
WORK = tempfile.mkdtemp(prefix="library_followers_")
atexit.register(shutil.rmtree, WORK, True)  # a hundred megabytes of words
# 8000 blocks of 480 words a second: family A's ring of 5,160,960 words lasts 1.3 s.
BLOCK_RATE = 8000
RING = 5_160_960
# A 32-bit sample is two words, low word first: its counter sits above 8 status bits.
COUNTER = 1 << 24


def no_usb_device():
    """The simulated USB device of type 14 would take index 0 before the network."""
    os.makedirs(os.environ["VARNIK_CONFIG_DIR"], exist_ok=True)
    key = "SOFTWARE/KYT/Varnik/SimDevices/{6b1f0a00-5d2e-4c31-9a77-0000000000f1}"
    subprocess.run([os.path.join(BIN, "qdev"), "set-dword", key, "Count", "0"], check=True, timeout=30)


def summary(p):
    out, err = p.communicate(input="", timeout=90)
    last = (out.strip().splitlines() or [""])[-1]
    return p.returncode, {k: int(v) for k, v in (w.split("=", 1) for w in last.split() if "=" in w)}, err.strip()


def counter_steps(path):
    """The samples' counters and the steps between them."""
    samples = np.fromfile(path, dtype="<u4")
    counters = (samples >> 8).astype(np.int64)
    return counters, np.diff(counters) % COUNTER


def two_followers_one_stopped():
    port = knet.free_port()
    sim = knet.Sim("A", port, "--block-rate", BLOCK_RATE, "--pattern", "counter", "--sample-words", 2)
    host = knet.Cli("A", tcp=True)
    knet.expect(host.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, "knet-cli holds the device")
    knet.expect(host.result("start 0") == 0, "the host starts the ADC")
    outs = [os.path.join(WORK, f"follower{i}.bin") for i in (0, 1)]
    # They follow until their input is closed (half a minute at most).
    ps = [subprocess.Popen([FOLLOWER, "--port", str(port), "--seconds", "30", "--until-eof", "--out", o],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
          for o in outs]
    for p in ps:
        first = p.stdout.readline()
        if not first.startswith("following size="):
            p.kill()
            first += p.stderr.read()
        knet.expect(first.startswith("following size="), f"a follower maps the ring ({first.strip()})")
    knet.expect(knet.wait_until(lambda: all(os.path.getsize(o) > 100_000 for o in outs), 20),
                "both have read words")
    ps[1].send_signal(signal.SIGSTOP)
    # Stopped until the other has read two rings more: the host wrote over
    # all that the stopped one had not read (whatever the stream's pace).
    start = os.path.getsize(outs[0])
    knet.expect(knet.wait_until(lambda: os.path.getsize(outs[0]) - start > 4 * RING, 15),
                "the running follower reads on while the other is stopped")
    ps[1].send_signal(signal.SIGCONT)
    # Each reads on a while, the stopped one well past its loss.
    resumed = os.path.getsize(outs[1])
    knet.expect(knet.wait_until(lambda: os.path.getsize(outs[1]) - resumed > 2 * RING, 15),
                "the stopped follower reads on after it was let go")
    (rc0, f0, err0), (rc1, f1, err1) = summary(ps[0]), summary(ps[1])
    knet.expect(rc0 == 0 and rc1 == 0, f"both followed to the end ({err0}; {err1})")
    knet.expect(f0["lost"] == 0 and f0["words"] == f0["to"] - f0["from"],
                f"the follower that ran lost nothing and read every word of its span ({f0})")
    counters, steps = counter_steps(outs[0])
    knet.expect(2 * counters.size == f0["words"] and not np.any(steps != 1),
                f"its samples are one counter ({counters.size} samples, {np.count_nonzero(steps != 1)} faults)")
    lost = f1["lost"]
    knet.expect(lost > RING, f"the stopped one lost more than a ring ({f1})")
    knet.expect(f1["words"] + lost == f1["to"] - f1["from"],
                f"what it read and what it lost are every word of its span ({f1})")
    counters, steps = counter_steps(outs[1])
    jumps = np.flatnonzero(steps != 1)
    knet.expect(2 * counters.size == f1["words"], f"it wrote what it read ({counters.size} samples)")
    # One jump where it was stopped; a slow machine may have it fall behind
    # once more while it catches up. Together they are the samples it lost,
    # two words each.
    knet.expect(1 <= len(jumps) <= 3 and lost % 2 == 0 and
                int(np.sum(steps[jumps] - 1)) % COUNTER == (lost // 2) % COUNTER,
                f"the counter jumps by exactly the lost samples ({steps[jumps]}, {lost} words)")
    knet.expect(host.result("stop 0") == 0, "stopped")
    host.quit()
    sim.stop()


no_usb_device()
two_followers_one_stopped()
print("ok: all")
