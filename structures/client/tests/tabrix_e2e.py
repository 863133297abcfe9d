#!/usr/bin/env python3
"""End-to-end check of the logger-service client and its stand-in: structures
written with tabrix-cli reach the dated .klbd tree once each, in order and in
their UTC hour folder; tabrix-cli read returns the same bytes; the mapping's
slot fields sit at their documented offsets."""
import glob
import mmap
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

BIN = os.environ["VARNIK_BIN"]
RUNTIME = os.environ["VARNIK_RUNTIME_DIR"]
SLOT = 65584


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


def structures(data):
    """(offset, header tuple, bytes) of every valid structure in data."""
    out, at = [], 0
    while at + 48 <= len(data):
        size, typ = struct.unpack_from("<II", data, at)
        if 48 < size <= 16383 and typ != 0 and at + size <= len(data):
            s = data[at:at + size]
            if zlib.crc32(s[:-4]) == struct.unpack_from("<I", s, size - 4)[0] and \
                    struct.unpack_from("<I", s, size - 8)[0] == size:
                out.append((at, struct.unpack_from("<IIQIHHQII", s, 0), s))
                at += size
                continue
        at += 1
    return out


def main():
    root = tempfile.mkdtemp(dir=os.environ.get("VARNIK_SANDBOX"))
    sig = os.path.join(root, "signal")
    service = subprocess.Popen([os.path.join(BIN, "logger-service"), "--signal", sig, "--period-ms", "20"],
                               stdout=subprocess.PIPE)
    check(service.stdout.readline().startswith(b"logger-service: ready"), "service starts")
    hour = 1735686000  # 2024-12-31 23:00:00 UTC
    start = hour + 1800
    streams = [(5, 1, 2, 3, 4), (5, 2, 2, 3, 4), (0x77, 0xFFFFFFFFFFFFFFFF, 9, 65535, 1)]
    count, step = 90, 60  # 23:30 .. 00:59
    for st in streams:
        args = [os.path.join(BIN, "tabrix-cli"), "--signal", sig, "write"] + [str(x) for x in st] + \
               [str(start), "--count", str(count), "--step", str(step), "--size", "200"]
        out = subprocess.run(args, capture_output=True, check=True)
        check(out.stdout.strip() == str(count).encode(), "all written for %r" % (st,))

    # The mapping while the service runs: slot fields at their offsets.
    files = [f for f in glob.glob(os.path.join(RUNTIME, "*TabrelServiceBuffers*")) if os.path.getsize(f) == 4000 * SLOT]
    check(len(files) == 1, "one mapping file of 262,336,000 bytes: %r" % os.listdir(RUNTIME))
    check((os.stat(files[0]).st_mode & 0o777) == 0o600, "mapping file mode 0600")
    with open(files[0], "rb") as f:
        m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        seen = set()
        for i in range(8):
            base = i * SLOT
            typ, size, hs, dev, mod, proc, chan, claimed, keep = struct.unpack_from("<IIQQIHHII", m, base)
            if typ == 0:
                continue
            wpos, rpos = struct.unpack_from("<II", m, base + 65576)
            check(size == 200 and hs % 3600 == 0 and claimed == 0 and 0 < keep <= 30, "slot %d fields" % i)
            check(wpos < 65536 and rpos < 65536, "positions within the ring")
            seen.add(((typ, dev, mod, proc, chan), hs))
        m.close()
    want = {(st, h) for st in streams for h in (hour, hour + 3600)}
    check(seen == want, "one slot per stream and hour: %r" % seen)

    # A stream of many structures in one second, read back for that second alone.
    same = (9, 7, 0, 0, 0)
    args = [os.path.join(BIN, "tabrix-cli"), "--signal", sig, "write"] + [str(x) for x in same] + \
           [str(start + 60), "--count", "400", "--step", "0", "--size", "200"]
    check(subprocess.run(args, capture_output=True, check=True).stdout.strip() == b"400", "one second written")

    time.sleep(0.3)
    service.send_signal(signal.SIGTERM)
    check(service.wait(timeout=10) == 0, "service stops")

    got = {}
    for path in sorted(glob.glob(os.path.join(sig, "*", "*", "*", "*", "*.klbd"))):
        rel = os.path.relpath(path, sig).split(os.sep)
        data = open(path, "rb").read()
        found = structures(data)
        check(sum(len(s) for _, _, s in found) == len(data), "file %s holds only whole structures" % path)
        for _, h, s in found:
            tm = time.gmtime(h[6])
            check(rel[:4] == ["%04d" % tm.tm_year, "%02d" % tm.tm_mon, "%02d" % tm.tm_mday, "%02d" % tm.tm_hour],
                  "UTC hour folder of %s" % path)
            name = "{%x-%x-%x-%x-%x}.klbd" % (h[1], h[2], h[3], h[4], h[5])
            check(rel[4] == name, "file name %s" % rel[4])
            got.setdefault(h[1:6], []).append((h[6], s))
    for st in streams:
        secs = [t for t, _ in got.get(st, [])]
        check(secs == [start + step * n for n in range(count)], "every structure once and in order for %r" % (st,))

    # tabrix-cli read returns the same bytes.
    for st in streams:
        out = subprocess.run([os.path.join(BIN, "tabrix-cli"), "--signal", sig, "read", str(hour), str(hour + 7199), "0"] +
                             [str(x) for x in st], capture_output=True, check=True).stdout
        check(out == b"".join(s for _, s in got[st]), "read returns the logged bytes for %r" % (st,))
        part = subprocess.run([os.path.join(BIN, "tabrix-cli"), "--signal", sig, "read", str(start + 600),
                               str(start + 1200), "0"] + [str(x) for x in st], capture_output=True, check=True).stdout
        check(part == b"".join(s for t, s in got[st] if start + 600 <= t <= start + 1200), "interval read")
    second = subprocess.run([os.path.join(BIN, "tabrix-cli"), "--signal", sig, "read", str(start + 60),
                             str(start + 60), "0"] + [str(x) for x in same], capture_output=True, check=True).stdout
    check(len(second) == 400 * 200, "all 400 structures of one second: %d bytes" % len(second))

    bad = subprocess.run([os.path.join(BIN, "tabrix-cli"), "--signal", sig, "write", "x", "1", "1", "1", "1", "1"],
                         capture_output=True)
    check(bad.returncode == 2 and b"not a number" in bad.stderr, "a bad number is told: %r" % bad.stderr)
    print("tabrix e2e ok")


main()
