#!/usr/bin/env python3
"""archive-fetch and archive-server end to end, checked with numpy.

- archive-server --port 0 lists its three channels; archive-fetch fetches
  the sine without averaging and with each averaging kind, directly and
  through a second server started with --proxy; numpy computes the same
  sine and averages it (reshape, then mean, max, min or rms) and the values
  must agree at float32 precision.
- A python peer answers with a channel list, a signal header and blocks
  built here with struct (a code page 1251 name, a float format without a
  size, averaging bits, a start time past 2^32, text areas without their
  zero); archive-fetch must decode them as python meant them.
- A wrong call exits 2, an unreachable server and an unknown channel 1.
Exit 77 (skip) without numpy."""
import json
import os
import socket
import struct
import subprocess
import sys
import threading

try:
    import numpy as np
except ImportError as e:
    print(f"needs numpy: {e}", file=sys.stderr)
    sys.exit(77)

BIN = os.environ["VARNIK_BIN"]
SERVER = os.path.join(BIN, "archive-server")
FETCH = os.path.join(BIN, "archive-fetch")
START = 1767225600
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def start_server(*args):
    p = subprocess.Popen([SERVER, "--port", "0", *args], stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    return p, int(line.rsplit(":", 1)[1])


def fetch(port, *args):
    r = subprocess.run([FETCH, "--port", str(port), *args], capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout, r.stderr


def sine(first, n):
    i = np.arange(first, first + n, dtype=np.int64)
    return np.sin(2.0 * np.pi * (i % 100) / 100.0)


def run_signal_cases(port, source, label):
    # 2 s of the sine from one minute after the channel's start.
    rc, out, err = fetch(port, source, "sine", "--from", str(START + 60), "--to", str(START + 62))
    check(rc == 0, f"{label}: plain fetch exits 0 ({err})")
    if rc == 0:
        got = json.loads(out)
        check(got["count"] == 2000, f"{label}: 2000 values announced")
        check(got["channel"]["start"] == START + 60, f"{label}: the header's start")
        values = np.array(got["values"], dtype=np.float32)
        want = sine(60000, 2000).astype(np.float32)
        check(values.shape == want.shape and np.allclose(values, want, atol=1e-6),
              f"{label}: the sine as numpy computes it")
    kinds = {
        "mean": lambda g: g.mean(axis=1),
        "max": lambda g: g.max(axis=1),
        "min": lambda g: g.min(axis=1),
        "rms": lambda g: np.sqrt((g * g).mean(axis=1)),
    }
    for kind, reduce in kinds.items():
        # 10 s averaged over 0.037 s: 37 samples a point, 270 points.
        rc, out, err = fetch(port, source, "sine", "--from", str(START + 100), "--to", str(START + 110),
                             "--avg", kind, "--interval", "0.037")
        check(rc == 0, f"{label}: {kind} fetch exits 0 ({err})")
        if rc != 0:
            continue
        got = json.loads(out)
        ch = got["channel"]
        check(ch["average" + kind.capitalize()] is True, f"{label}: {kind} flag in the header")
        check(abs(ch["averagingTime"] - 0.037) < 1e-12, f"{label}: {kind} interval in the header")
        n = 10000 // 37
        want = reduce(sine(100000, n * 37).reshape(n, 37)).astype(np.float32)
        values = np.array(got["values"], dtype=np.float32)
        check(got["count"] == n and values.shape == want.shape and np.allclose(values, want, atol=1e-5),
              f"{label}: {kind} as numpy averages it")


# Direct, then through a relay.
server, port = start_server()
proxy, proxy_port = start_server("--proxy")
try:
    rc, out, err = fetch(port, "127.0.0.1")
    check(rc == 0, f"channel list exits 0 ({err})")
    listed = json.loads(out)["channels"] if rc == 0 else []
    check([c["name"] for c in listed] == ["sine", "ramp", "noise"], "the three channels")
    check([c["frequency"] for c in listed] == [1000, 1, 100], "their rates")
    check(all(c["format"] == "f4" and c["start"] == START for c in listed), "their format and start")
    run_signal_cases(port, "127.0.0.1", "direct")
    run_signal_cases(proxy_port, "10.0.0.5<127.0.0.1", "proxy")

    rc, _, _ = fetch(port, "127.0.0.1", "nosuch")
    check(rc == 1, "an unknown channel exits 1")
    rc, _, _ = fetch(port, "127.0.0.1", "sine", "--avg", "mean")
    check(rc == 2, "averaging without an interval exits 2")
    rc, _, _ = fetch(port, "not an address")
    check(rc == 2, "a text that is no address exits 2")
finally:
    for p in (server, proxy):
        p.terminate()
        p.wait()

# An unreachable server: a port nobody listens on.
s = socket.socket()
s.bind(("127.0.0.1", 0))
dead = s.getsockname()[1]
s.close()
rc, _, err = fetch(dead, "127.0.0.1")
check(rc == 1 and "Не удалось соединиться с сервером" in err, f"an unreachable server exits 1 and says why ({err})")


# Records built by python.
def record(name, unit, start, duration, rate, flags, averaging):
    r = name.ljust(200, b"\0")[:200]
    r += struct.pack("<IIdddd", start & 0xFFFFFFFF, start >> 32, duration, rate, 2.5, -0.5)
    r += struct.pack("<8f", 3, 0.25, 10, 5, 6, 7, 8, 9)
    r += unit.ljust(40, b"\0")[:40]
    r += struct.pack("<IId", flags, 0, averaging)
    assert len(r) == 328
    return r


records = [
    record("Канал 1".encode("cp1251"), "В".encode("cp1251"), (5 << 32) | 7, 12.5, 1000.0, 0x100, 0.0),
    record(b"ints", b"", 1000, 60.0, 10.0, 0x20 | (1 << 10) | (1 << 12), 0.5),
    record(b"zero rate", b"", 1000, 60.0, 0.0, 0x140, 0.0),
    record(b"x" * 200, b"y" * 40, 1000, 1.0, 1.0, 0x140 | (1 << 11), 2.0),
]


header_record = record("Канал 1".encode("cp1251"), "В".encode("cp1251"), (1 << 32) | 9, 3.0, 1.0,
                       0x100 | (1 << 9), 1.0)
block_values = [1.5, -2.25, 3e10]


def fake_server(listener, connections):
    for _ in range(connections):
        conn, _ = listener.accept()
        with conn:
            buf = b""
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                buf += data
                while len(buf) >= 12:
                    length, kind, index = struct.unpack_from("<III", buf)
                    if len(buf) < length:
                        break
                    buf = buf[length:]
                    if kind == 0x20BBBB02:
                        body = b"".join(records)
                        conn.sendall(struct.pack("<IIIi", 16 + len(body), 0x20AAAA02, index, 4) + body)
                    elif kind == 0x30BBBB03:
                        conn.sendall(struct.pack("<II8sq", 352, 0x30AAAA03, b"\0" * 8, 3) + header_record)
                        for v in block_values:
                            conn.sendall(struct.pack("<II4sH2sf", 20, 0x40AAAA04, b"", 1, b"", v))


def python_peer(connections, *args):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    t = threading.Thread(target=fake_server, args=(listener, connections), daemon=True)
    t.start()
    result = fetch(listener.getsockname()[1], "127.0.0.1", *args)
    listener.close()
    return result


rc, out, err = python_peer(2, "Канал 1")
check(rc == 0, f"the python peer's signal exits 0 ({err})")
if rc == 0:
    got = json.loads(out)
    ch = got["channel"]
    check(ch["name"] == "Канал 1" and ch["unit"] == "В" and ch["start"] == (1 << 32) | 9, "the header's texts and start")
    check(ch["format"] == "f2" and ch["averageMean"] and ch["averagingTime"] == 1.0, "the header's format and averaging")
    check(got["count"] == 3 and np.array_equal(np.array(got["values"], dtype=np.float32),
                                                    np.array(block_values, dtype=np.float32)), "the blocks' floats")

rc, out, err = python_peer(1)
check(rc == 0, f"the python peer's list exits 0 ({err})")
if rc == 0:
    got = json.loads(out)["channels"]
    check(len(got) == 3, "the record with rate 0 is dropped")
    a, b, c = got[0], got[1], got[2]
    check(a["name"] == "Канал 1" and a["unit"] == "В", "code page 1251 texts")
    check(a["start"] == (5 << 32) | 7, "both halves of the start")
    check(a["format"] == "f2", "a float without a size arrives as f2")
    check((a["duration"], a["frequency"], a["scale"], a["dcOffset"]) == (12.5, 1000, 2.5, -0.5), "the numbers")
    check(b["format"] == "i2" and b["averageRms"] and b["averageMin"] and not b["averageMean"]
          and not b["averageMax"] and b["averagingTime"] == 0.5, "integer format and averaging bits")
    check(c["name"] == "x" * 200 and c["unit"] == "y" * 40 and c["averageMax"],
          "text areas without a terminating zero end at the area")

if failures:
    print(f"{len(failures)} checks failed", file=sys.stderr)
    sys.exit(1)
print("archive-fetch end to end: all checks passed")
