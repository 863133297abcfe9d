"""The sample rings from outside, checked with numpy: netdev-sim streams its
counter while a knet-cli host holds the device and `knet-cli stream` reads
the ring in a second process; the words it wrote out form one counter with
no gap and no repeat and FlagMismatches is 0. With gaps switched on, each
gap is counted in FlagMismatches and sits in the ring as a run of zeros
exactly where the counter jumps. A client plays a sine from the DAC ring and
the DAC blocks the simulator captured are the ring's contents in order."""
import os
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402

BIN = os.environ["VARNIK_BIN"]
WORK = tempfile.mkdtemp(prefix="knet_stream_")


def stream(family, *args, timeout=60):
    p = subprocess.run([os.path.join(BIN, "knet-cli"), "stream", family, "0", *[str(a) for a in args]],
                       capture_output=True, text=True, timeout=timeout)
    lines = p.stdout.strip().splitlines()
    last = lines[-1] if lines else ""
    fields = dict(w.split("=", 1) for w in last.split() if "=" in w)
    head = dict(w.split("=", 1) for w in (lines[0].split() if lines else []) if "=" in w)
    return p.returncode, fields, head, p.stderr


def host_with_stream(family, port, *sim_args):
    sim = knet.Sim(family, port, *sim_args)
    h = knet.Cli(family, tcp=True)
    knet.expect(h.result(f"open 0 127.0.0.1 {port} 3000 3000") == 0, f"{family}: the host opens the device")
    return sim, h


def counter_gap_free():
    port = knet.free_port()
    sim, h = host_with_stream("C", port, "--block-rate", "2000")
    knet.expect(h.result("start 0") == 0, "the host starts the ADC")
    out = os.path.join(WORK, "counter.bin")
    rc, f, _, err = stream("C", "--seconds", "5", "--out", out)
    knet.expect(rc == 0 and f.get("mismatches") == "0", f"the second process read the ring ({f}, {err.strip()})")
    words = np.fromfile(out, dtype=np.uint16)
    knet.expect(words.size > 100_000, f"it read {words.size} words")
    steps = np.diff(words.astype(np.int64)) % 65536
    knet.expect(np.all(steps == 1), f"one counter, no gap, no repeat ({np.count_nonzero(steps != 1)} faults)")
    knet.expect(h.result("stop 0") == 0, "stopped")
    h.quit()
    sim.stop()


def gaps_are_counted_and_zero_filled():
    port = knet.free_port()
    sim, h = host_with_stream("C", port, "--block-rate", "2000")
    sim.control("gaps 100 3")  # every 100 blocks the device skips 3 numbers
    out = os.path.join(WORK, "gaps.bin")
    rc, f, head, err = stream("C", "--seconds", "3", "--out", out, "--start")
    knet.expect(rc == 0, f"read with gaps ({f}, {err.strip()})")
    words = np.fromfile(out, dtype=np.uint16).astype(np.int64)
    packet = 480
    zero = words == 0
    # Runs of zeros at least a block long (a counter word may be 0 on its own).
    edges = np.flatnonzero(np.diff(np.concatenate(([0], zero.astype(np.int8), [0]))))
    starts, ends = edges[0::2], edges[1::2]
    runs = [(s, e) for s, e in zip(starts, ends) if e - s >= packet]
    knet.expect(len(runs) >= 5, f"{len(runs)} zero runs in {words.size} words")
    mismatches = int(f["mismatches"])
    knet.expect(len(runs) <= mismatches <= len(runs) + 1,
                f"FlagMismatches {mismatches} counts the {len(runs)} gaps the reader saw")
    for s, e in runs:
        knet.expect(e - s == 3 * packet, f"a gap of three blocks is {e - s} zero words")
        if s > 0 and e < words.size:
            before, after = words[s - 1], words[e]
            knet.expect((after - before) % 65536 == 3 * packet + 1,
                        f"the counter jumps by the lost blocks' words over the zeros ({before} -> {after})")
    keep = np.ones(words.size, dtype=bool)
    for s, e in runs:
        keep[s:e] = False
    steps = np.diff(words[keep]) % 65536
    bad = np.count_nonzero((steps != 1) & (steps != 3 * packet + 1))
    knet.expect(bad == 0, f"outside the gaps the counter runs on ({bad} other faults)")
    h.quit()
    sim.stop()


def follower_loses_host():
    # The host dies while a second process follows its stream: the follower
    # says so and fails, rather than reporting an empty stream as whole.
    port = knet.free_port()
    sim, h = host_with_stream("C", port, "--block-rate", "2000")
    knet.expect(h.result("start 0") == 0, "the host starts the ADC")
    p = subprocess.Popen([os.path.join(BIN, "knet-cli"), "stream", "C", "0", "--seconds", "60"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = p.stdout.readline()
    knet.expect(first.startswith("stream 0 following"), f"the follower follows ({first.strip()})")
    h.kill()
    try:
        out, err = p.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        knet.expect(False, "the follower ends when its host is lost")
    last = (out.strip().splitlines() or [""])[-1]
    knet.expect(p.returncode != 0, f"the follower exits non-zero ({p.returncode}: {last})")
    knet.expect(last.startswith("stream 0 = 2048"), f"its result is the library's 2048 ({last})")
    knet.expect("was lost" in err and "state 1" in err, f"it says the host and the stream were lost ({err.strip()})")
    sim.stop()


def two_followers_one_stopped():
    # Two processes follow one stream; one is stopped for longer than the
    # ring lasts. It reports exactly what it lost and reads on; the other
    # loses nothing.
    port = knet.free_port()
    sim, h = host_with_stream("C", port, "--block-rate", "2000")  # 960,000 words/s: the ring lasts 3 s
    knet.expect(h.result("start 0") == 0, "the host starts the ADC")
    outs = [os.path.join(WORK, f"follower{i}.bin") for i in (0, 1)]
    ps = [subprocess.Popen([os.path.join(BIN, "knet-cli"), "stream", "C", "0", "--seconds", "10", "--check",
                            "counter16", "--out", o], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
          for o in outs]
    for p in ps:
        first = p.stdout.readline()
        knet.expect(first.startswith("stream 0 following"), f"a follower follows ({first.strip()})")
    knet.expect(knet.wait_until(lambda: all(os.path.getsize(o) > 100_000 for o in outs), 20),
                "both have read words")
    ps[1].send_signal(signal.SIGSTOP)
    time.sleep(5)
    ps[1].send_signal(signal.SIGCONT)
    results = []
    for p in ps:
        out, err = p.communicate(timeout=60)
        last = (out.strip().splitlines() or [""])[-1]
        results.append((p.returncode, dict(w.split("=", 1) for w in last.split() if "=" in w), err.strip()))
    (rc0, f0, err0), (rc1, f1, err1) = results
    knet.expect(rc0 == 0 and f0["lost"] == "0" and f0["faults"] == "0",
                f"the follower that ran lost nothing ({f0}, {err0})")
    knet.expect(int(f0["words"]) == int(f0["to"]) - int(f0["from"]), f"and read every word it was given ({f0})")
    lost = int(f1["lost"])
    knet.expect(rc1 != 0 and lost > 0 and "samples lost" in err1, f"the stopped one says it lost samples ({f1}, {err1})")
    knet.expect(int(f1["words"]) + lost == int(f1["to"]) - int(f1["from"]),
                f"what it read and what it lost are every word of its span ({f1})")
    knet.expect(f1["faults"] == "0", f"around the loss the counter runs on ({f1})")
    words = np.fromfile(outs[1], dtype=np.uint16).astype(np.int64)
    knet.expect(words.size == int(f1["words"]), f"it wrote what it read ({words.size} words)")
    steps = np.diff(words) % 65536
    jumps = np.flatnonzero(steps != 1)
    knet.expect(len(jumps) <= 1, f"one place where words are missing ({len(jumps)})")
    knet.expect((steps[jumps[0]] if len(jumps) else 1) == (lost + 1) % 65536,
                f"the counter jumps there by exactly the lost words ({steps[jumps] if len(jumps) else None}, {lost})")
    knet.expect(h.result("stop 0") == 0, "stopped")
    h.quit()
    sim.stop()


def a_short_stop_loses_nothing():
    # An unpaced device fills the ring in milliseconds. A follower stopped for
    # a fifth of a second is waited for (the host leaves the device's socket
    # unread meanwhile), so it loses nothing.
    port = knet.free_port()
    sim, h = host_with_stream("D", port, "--fast", "--sample-words", "2", "--adc-blocks", "100000")
    p = subprocess.Popen([os.path.join(BIN, "knet-cli"), "stream", "D", "0", "--seconds", "6", "--check",
                          "counter32"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = p.stdout.readline()
    knet.expect(first.startswith("stream 0 following"), f"the follower follows ({first.strip()})")
    knet.expect(h.result("start 0") == 0, "the host starts the unpaced stream")
    p.send_signal(signal.SIGSTOP)
    time.sleep(0.2)
    p.send_signal(signal.SIGCONT)
    out, err = p.communicate(timeout=60)
    last = (out.strip().splitlines() or [""])[-1]
    f = dict(w.split("=", 1) for w in last.split() if "=" in w)
    knet.expect(p.returncode == 0 and f.get("lost") == "0" and f.get("faults") == "0",
                f"the follower lost nothing ({last}, {err.strip()})")
    knet.expect(int(f["words"]) == int(f["to"]) - int(f["from"]) and int(f["words"]) > 10_000_000,
                f"and read the whole stream ({f})")
    h.quit()
    sim.stop()


def dac_loopback():
    port = knet.free_port()
    captured = os.path.join(WORK, "dac.bin")
    ring_file = os.path.join(WORK, "dac_ring.bin")
    limit = 4 * 1024 * 1024
    # The client is the family's host here: a guest's DAC start is answered 2048.
    sim = knet.Sim("C", port, "--dac-out", captured, "--dac-bytes", limit, "--dac-rate", 0)
    rc, f, head, err = stream("C", "--address", "127.0.0.1", "--port", port, "--seconds", "1.5", "--dac-sine", "1000",
                              "--dac-ring", ring_file)
    knet.expect(rc == 0, f"the client played the DAC ring ({f}, {err.strip()})")
    knet.expect(knet.wait_until(lambda: os.path.getsize(captured) >= limit, 10), "the simulator captured 4 MiB")
    packet = int(head["dac-packet"])
    ring = np.fromfile(ring_file, dtype=np.int16)
    blocks = np.fromfile(captured, dtype=np.int16)[: limit // 2].reshape(-1, 512)
    played = blocks[:, :packet].reshape(-1)
    expected = np.resize(ring, played.size)  # the ring from its start, cyclically
    knet.expect(np.array_equal(played, expected),
                f"{blocks.shape[0]} DAC blocks of {packet} words are the ring in order "
                f"(first difference at {np.flatnonzero(played != expected)[:1]})")
    sim.stop()


counter_gap_free()
follower_loses_host()
two_followers_one_stopped()
a_short_stop_loses_nothing()
gaps_are_counted_and_zero_filled()
dac_loopback()
print("ok: all")
