#!/usr/bin/env python3
"""Quillmar.cfg against a struct reader and writer of its items 1 to 80:
the file the program stores parses item by item; a file written here loads
with the values written; and a table of damaged or out-of-range files loads
as failed or clamped as the check says."""
import os
import struct
import subprocess
import sys
import tempfile

PROBE = sys.argv[1]
BLOCK = 294816
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


class Reader:
    def __init__(self, data):
        self.d, self.p = data, 0

    def get(self, fmt):
        v = struct.unpack_from("<" + fmt, self.d, self.p)
        self.p += struct.calcsize("<" + fmt)
        return v if len(v) > 1 else v[0]

    def text(self):
        b = self.get("B")
        assert b == 0xFF and self.get("H") == 0xFFFE, "the Unicode marker"
        n = self.get("B")
        if n == 0xFF:
            n = self.get("H")
            if n == 0xFFFF:
                n = self.get("I")
        s = self.d[self.p:self.p + 2 * n].decode("utf-16-le")
        self.p += 2 * n
        return s


BLOCK1 = ("h 3f 4f f f 3i i i i i i 3i " + "f i i " * 3 + "i f i i i i h i i").split()


def parse(data):
    r = Reader(data)
    items = [r.get(f) for f in BLOCK1]
    g = {"block1": items, "size": r.get("I"), "rows": [r.get("6i") for _ in range(5)], "mode": r.get("i"),
         "spectrum": r.get("4i"), "blocks": []}
    for _ in range(3):
        g["blocks"].append(data[r.p:r.p + BLOCK])
        r.p += BLOCK
    g["buttons"] = [r.get("3I") for _ in range(4)]
    g["controls"] = [r.get("2I") for _ in range(6)]
    g["screen"] = r.get("9I")
    g["strings"] = [r.text() for _ in range(3)]
    g["end"] = r.p == len(data)
    return g


def text(s):
    u = s.encode("utf-16-le")
    n = len(u) // 2
    head = b"\xff\xfe\xff" + (struct.pack("<B", n) if n < 255 else b"\xff" + struct.pack("<H", n))
    return head + u


def write(g):
    out = b""
    for f, v in zip(BLOCK1, g["block1"]):
        out += struct.pack("<" + f, *(v if isinstance(v, tuple) else (v,)))
    out += struct.pack("<I", g["size"])
    for row in g["rows"]:
        out += struct.pack("<6i", *row)
    out += struct.pack("<i", g["mode"]) + struct.pack("<4i", *g["spectrum"])
    out += b"".join(g["blocks"])
    for b in g["buttons"]:
        out += struct.pack("<3I", *b)
    for c in g["controls"]:
        out += struct.pack("<2I", *c)
    out += struct.pack("<9I", *g["screen"]) + b"".join(g.get("raw_strings") or [text(s) for s in g["strings"]])
    return out


def load(data):
    with tempfile.NamedTemporaryFile(suffix=".cfg", delete=False) as f:
        f.write(data)
    try:
        r = subprocess.run([PROBE, "load", f.name], capture_output=True, text=True, timeout=30)
    finally:
        os.unlink(f.name)
    if r.returncode != 0:
        return None
    return dict(line.split("=", 1) for line in r.stdout.splitlines())


with tempfile.TemporaryDirectory() as tmp:
    stored = os.path.join(tmp, "Quillmar.cfg")
    subprocess.run([PROBE, "store", stored], check=True, timeout=30)
    data = open(stored, "rb").read()

g = parse(data)
b1 = g["block1"]
check(g["end"], "the stored file ends after the third string (%d bytes)" % len(data))
check(b1[0] == 2 and g["size"] == 884984, "version 2 and size word 884984")
check(b1[1] == (1.5, -3.25, 4.75) and b1[3] == -1.5 and b1[4] == 2.5, "positions, level and delay in item order")
check(b1[5] == (1, 0, 1) and b1[6:11] == [7, 9, 0, 1, 1], "shown flags, reserved words, layout, spectrum, run state")
check(b1[11] == (0, 1, 0), "inverted flags")
check(abs(b1[12] - 0.5) < 1e-7 and abs(b1[15] - 0.05) < 1e-7 and b1[16:18] == [1, 0] and b1[20] == 1,
      "items 22-30 channel by channel: value, coupling, probe")
check(b1[21:] == [2, struct.unpack("<f", struct.pack("<f", 0.001))[0], 1, 1, 1, 2, 3, 4, 2],
      "math, time base, trigger, acquisition, averages (i16), afterglow, interpolation")
check(g["rows"][0] == (1, 0, 1, 1, 1, 1) and g["mode"] == 3, "row 1's six words and the table mode")
check(g["spectrum"] == (0, 0, 1, 5), "spectrum words: reserved 0, flags, window code")
check(struct.unpack_from("<I", g["blocks"][1], 199560)[0] == 0x123456 and
      struct.unpack_from("<I", g["blocks"][0], 0)[0] == BLOCK, "raw graph blocks, the first with the defaults")
check(g["buttons"][0] == (0x00FF80, 0, 0x004000) and g["controls"][5] == (0xC8C8C8, 0x111111),
      "button and control colour sets in order")
check(g["screen"][0] == 0x00AA00 and g["screen"][1] == 0x8CE6F0, "screen colours")
check(g["strings"] == ["osc_signal_", "/tmp/результаты/osc_signal.dtu", "/tmp/результаты/"],
      "the three strings, UTF-16 with the Unicode marker")

# A file written here loads with the values written (items 17 and 18 aside).
mine = dict(g)
mine["block1"] = list(b1)
mine["block1"][1] = (0.25, 1.0, -2.0)
mine["block1"][21] = 1
mine["rows"] = [(0, 1, 0, 16, 7, 3)] + g["rows"][1:]
mine["screen"] = (1, 2, 3, 4, 5, 6, 7, 8, 9)
mine["strings"] = ["a", "b" * 300, "c"]
got = load(write(mine))
check(got is not None and got["pos"] == "0.25,1,-2" and got["math"] == "1" and got["row0"] == "0,1,0,16,7,3",
      "a python-written file loads its items")
check(got is not None and got["colours"].endswith("1,2,3,4,5,6,7,8,9") and
      got["record"] == "a|" + "b" * 300 + "|c", "colours and strings, a 300-character one with the word length")
check(got is not None and got["spectrum"] == "0" and got["runState"] == "1", "item 17 reads as 0")
back = load(data)
check(load(data + b"\0") == back, "bytes after the record are left unread")
check(back is not None and back["trigger"] == "1,1,1" and back["averages"] == "3" and back["tableMode"] == "3",
      "our own file loads")


def variant(change):
    v = dict(g)
    v["block1"] = list(b1)
    v["rows"] = list(g["rows"])
    change(v)
    return write(v)


def setitem(i, value):
    def f(v):
        v["block1"][i] = value
    return f


bad_block = bytearray(g["blocks"][1])
struct.pack_into("<i", bad_block, 88, 1)  # one point: the block check refuses it
struct.pack_into("<I", bad_block, 199560, 0xABCDEF)

cases = [
    ("version 3", variant(setitem(0, 3)), None),
    ("size word 884985", variant(lambda v: v.update(size=884985)), None),
    ("truncated inside the graph blocks", data[:200 + BLOCK], None),
    ("truncated by one byte", data[:-1], None),
    ("trigger source entry 9 cut to the last", variant(setitem(23, 9)), ("trigger", "1,1,1")),
    ("negative afterglow entry becomes 0", variant(setitem(28, -4)), ("afterglow", "0")),
    ("averages 10 cut to the last entry", variant(setitem(27, 10)), ("averages", "4")),
    ("averages -1 is 65535 unsigned, cut to the last entry", variant(setitem(27, -1)), ("averages", "4")),
    ("position 150 clamped into its indicator", variant(setitem(1, (150.0, 0.0, -150.0))), ("pos", "99.99,0,-99.99")),
    ("delay -20 clamped to -10", variant(setitem(4, -20.0)), ("delay", "-10")),
    ("table mode 7 reads as 0", variant(lambda v: v.update(mode=7)), ("tableMode", "0")),
    ("row kinds and sources clamped per mode", variant(lambda v: v["rows"].__setitem__(0, (5, -1, 2, 40, 8, -3))),
     ("row0", "1,0,1,16,7,0")),
    ("spectrum code 7 and no channel", variant(lambda v: v.update(spectrum=(0, 0, 0, 7))), ("spectrumWords", "1,0,0")),
    ("a string length of 2^30", variant(lambda v: v.update(raw_strings=[b"\xff\xfe\xff\xff\xff\xff" +
                                                                       struct.pack("<I", 1 << 30), b"", b""])), None),
    ("a string longer than the file", variant(lambda v: v.update(raw_strings=[b"\xff\xfe\xff\x10abc", b"", b""])),
     None),
    ("a bad graph block becomes the default block", variant(lambda v: v["blocks"].__setitem__(1, bytes(bad_block))),
     ("block1", "%d,%d,%d" % ((BLOCK,) + struct.unpack_from("<2I", g["blocks"][0], 199560)))),
]
for name, payload, expect in cases:
    got = load(payload)
    if expect is None:
        check(got is None, name + ": loads as failed")
    else:
        check(got is not None and got.get(expect[0]) == expect[1],
              "%s (%s)" % (name, None if got is None else got.get(expect[0])))

sys.exit(1 if failures else 0)
