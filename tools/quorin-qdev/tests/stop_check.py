#!/usr/bin/python3
"""How a qdev acquisition ends when it is not let run to its end, and where
its record goes.

- SIGINT and SIGTERM end a long recording of the simulated oscilloscope
  cleanly: status 128 + the signal, the raw file holds whole frames and as
  many as the record says, the record says how it ended, and the device is
  free again at once.
- A device that sends no samples (netdev-sim at a block rate of 0) makes qdev
  give up after its stall limit with a message and status 1.
- An --out that is no regular file (/dev/null, a pipe) takes the samples; the
  record goes to standard error, never to a NAME.txt beside it."""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet  # noqa: E402

QDEV = os.path.join(os.environ["VARNIK_BIN"], "qdev")
failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def wait_until(fn, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if fn():
            return True
        time.sleep(0.05)
    return fn()


def record_of(text):
    return dict(line.split(" ", 1) for line in text.splitlines() if " " in line)


def signals(tmp):
    for name, sig in (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM)):
        out = os.path.join(tmp, f"{name}.raw")
        run = subprocess.Popen([QDEV, "acquire", "13", "0", "--seconds", "600", "--rate", "100000", "--out", out],
                               stderr=subprocess.PIPE, text=True)
        expect(wait_until(lambda: os.path.exists(out) and os.path.getsize(out) > 0, 60),
               f"{name}: samples reach the file")
        run.send_signal(sig)
        try:
            err = run.communicate(timeout=60)[1]
        except subprocess.TimeoutExpired:
            run.kill()
            err = run.communicate()[1]
            expect(False, f"{name}: qdev did not end on the signal")
            continue
        expect(run.returncode == 128 + sig, f"{name}: status {run.returncode}, {err.strip()[-300:]}")
        expect(f"stopped by signal {int(sig)}" in err, f"{name}: the message says why ({err.strip()[-300:]})")
        head = record_of(open(out + ".txt").read())
        expect(head.get("end") == "signal", f"{name}: the record says how the run ended ({head})")
        frames = int(head.get("samples", "-1"))
        size = os.path.getsize(out)
        expect(frames > 0 and size == frames * int(head["channels"]) * 2,
               f"{name}: the file holds the {frames} frames of the record ({size} bytes)")
        second = subprocess.run([QDEV, "exclusive-once", "13", "0"], capture_output=True, text=True, timeout=30)
        expect(second.stdout.strip() == "0x0", f"{name}: the device is released ({second.stdout.strip()})")


def no_samples(tmp):
    # The simulated USB device of type 14 would take index 0 before the network device.
    key = "SOFTWARE/KYT/Varnik/SimDevices/{6b1f0a00-5d2e-4c31-9a77-0000000000f1}"
    subprocess.run([QDEV, "set-dword", key, "Count", "0"], check=True, timeout=30)
    port = knet.free_port()
    sim = knet.Sim("A", port, "--block-rate", 0)
    sim.control("rate 40")
    out = os.path.join(tmp, "silent.raw")
    started = time.monotonic()
    p = subprocess.run([QDEV, "acquire", "14", "0", "--address", "127.0.0.1", "--port", str(port), "--seconds",
                        "600", "--stall", "1", "--out", out], capture_output=True, text=True, timeout=120)
    took = time.monotonic() - started
    expect(p.returncode == 1, f"no samples: status {p.returncode} ({p.stderr.strip()[-300:]})")
    expect("no samples from device 14 0 for 1 s; giving up" in p.stderr,
           f"no samples: the message says so ({p.stderr.strip()[-300:]})")
    expect(took < 60, f"no samples: qdev gave up in {took:.1f} s")
    head = record_of(open(out + ".txt").read())
    expect(head.get("end") == "no-samples" and head.get("samples") == "0",
           f"no samples: the record says how the run ended ({head})")
    sim.stop()


def not_regular(tmp):
    fifo = os.path.join(tmp, "pipe")
    os.mkfifo(fifo)
    copy = os.path.join(tmp, "copy")
    had_null_record = os.path.exists("/dev/null.txt")
    for out in ("/dev/null", fifo):
        reader = subprocess.Popen(["cat", fifo], stdout=open(copy, "wb")) if out == fifo else None
        p = subprocess.run([QDEV, "acquire", "13", "0", "--seconds", "0.3", "--rate", "100000", "--out", out],
                           capture_output=True, text=True, timeout=120)
        if reader:
            reader.wait(timeout=30)
        expect(p.returncode == 0, f"{out}: status {p.returncode} ({p.stderr.strip()[-300:]})")
        expect(f"qdev: {out} is not a regular file; the record of the run:" in p.stderr,
               f"{out}: the record goes to standard error ({p.stderr.strip()[-300:]})")
        head = record_of(p.stderr.split("the record of the run:", 1)[-1])
        expect(head.get("samples") == "30000" and head.get("end") == "complete",
               f"{out}: the record is whole ({head})")
    expect(not os.path.exists(fifo + ".txt"), "no record beside the pipe")
    expect(had_null_record or not os.path.exists("/dev/null.txt"), "no record beside /dev/null")
    expect(os.path.getsize(copy) == 30000 * 2 * 2, f"the pipe carried the samples ({os.path.getsize(copy)} bytes)")


with tempfile.TemporaryDirectory() as tmp:
    signals(tmp)
    not_regular(tmp)
    no_samples(tmp)

if failures:
    sys.exit(f"{len(failures)} checks failed")
print("ok")
