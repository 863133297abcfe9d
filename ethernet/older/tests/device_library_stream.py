"""Type 18 over Ethernet through the device library: KnetOpen with the
address, AdcOpen, KGetInfo, KSetBufferSizeADC, KGetBufferADC and KStartADC
on a netdev-sim device of family F sending its counter; the ring is read
behind the published write position, the samples are written out, and numpy
finds no gap and no repeat in them."""
import ctypes
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VARNIK_SOURCE"], "scripts/pylib"))
from varnik_testing import knet, sanitizer  # noqa: E402

LIBRARY = os.path.join(os.environ["VARNIK_LIB"], "libQuorin.so")
sanitizer.preload_runtime(LIBRARY)

TYPE = 18
WANT = 400_000  # samples, about a second of the device's stream
RING = 1_048_576


def check(code, what):
    knet.expect(code == 0, f"{what} ({code:#x})")


def main():
    # The settings store is a file of the sandbox: no simulated USB device of
    # type 18, so the slot opens over Ethernet.
    key = "SOFTWARE/KYT/Varnik/SimDevices/{6b1f0a00-5d2e-4c31-9a77-0000000000f6}"
    subprocess.run([os.path.join(os.environ["VARNIK_BIN"], "qdev"), "set-dword", key, "Count", "0"], check=True,
                   timeout=30)
    port = knet.free_port()
    sim = knet.Sim("F", port, "--block-rate", "800")
    q = ctypes.CDLL(LIBRARY)
    q.KnetOpen.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_char_p,
                           ctypes.c_uint32]
    check(q.KnetOpen(TYPE, 0, 10000, 3000, b"127.0.0.1", port), "KnetOpen of type 18 with the address")
    check(q.AdcOpen(TYPE, 0), "AdcOpen")
    record = ctypes.create_string_buffer(2048)
    check(q.KGetInfo(TYPE, 0, record), "KGetInfo")
    model = int.from_bytes(record.raw[912:914], "little")
    knet.expect(model == 17, f"the record names model 17 ({model})")
    check(q.KSetBufferSizeADC(TYPE, 0, RING), "KSetBufferSizeADC")
    ring = ctypes.POINTER(ctypes.c_int16)()
    size = ctypes.c_int32()
    check(q.KGetBufferADC(TYPE, 0, ctypes.byref(ring), ctypes.byref(size)), "KGetBufferADC")
    knet.expect(size.value == RING and bool(ring), f"the ring is mapped with its size ({size.value})")
    base = ctypes.cast(ring, ctypes.c_void_p).value
    position = ctypes.c_uint32()
    check(q.KStartADC(TYPE, 0), "KStartADC")

    chunks = []
    got = 0
    last = 0
    end = time.time() + 30
    while got < WANT and time.time() < end:
        q.KGetPointerADC(TYPE, 0, ctypes.byref(position))
        now = position.value % RING
        if now != last:
            if now > last:
                chunks.append(ctypes.string_at(base + 2 * last, 2 * (now - last)))
                got += now - last
            else:
                chunks.append(ctypes.string_at(base + 2 * last, 2 * (RING - last)))
                chunks.append(ctypes.string_at(base, 2 * now))
                got += RING - last + now
            last = now
        time.sleep(0.01)
    q.KStopADC(TYPE, 0)
    q.AdcClose(TYPE, 0)
    q.KnetClose(TYPE, 0, 0)
    sim.stop()
    knet.expect(got >= WANT, f"{got} samples came within the deadline")

    with tempfile.NamedTemporaryFile(suffix=".u16", delete=False) as out:
        out.write(b"".join(chunks))
        path = out.name
    samples = np.fromfile(path, dtype=np.uint16)
    os.unlink(path)
    steps = np.diff(samples.astype(np.int64)) % 65536
    bad = np.flatnonzero(steps != 1)
    knet.expect(bad.size == 0, f"no gap and no repeat in {samples.size} samples "
                f"(first fault at {bad[:1].tolist()}, steps {steps[bad[:3]].tolist()})")


if __name__ == "__main__":
    main()
