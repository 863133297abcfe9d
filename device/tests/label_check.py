#!/usr/bin/env python3
"""A device label set through KSetDeviceLabel, checked from outside: the 32
payload bytes the simulated family A board stored are python3's UTF-8 of the
text's first 31 characters and its terminator (the first 32 characters of a
longer text), zero-padded, with byte 31 always 0; a text whose UTF-8 does not
fit the 32 bytes is refused; the label read back is the stored text."""
import os
import subprocess
import sys
import tempfile

PROBE = os.path.join(os.environ["VARNIK_TESTS"], "label_probe")

CASES = [
    "Стенд №3",
    "Вибростенд 12",
    "Испытательный15",
    "Ж" * 15,  # 30 bytes and the terminator
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd",
    "Ж" * 16,  # 32 bytes without the terminator: refused
    "",
]

failures = []
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "label.bin")
    for text in CASES:
        units = min(len(text), 31) + 1
        sent = (text + "\0")[:units].encode("utf-8")
        run = subprocess.run([PROBE, text, out], capture_output=True, text=True)
        if len(sent) > 32:
            if run.returncode == 0:
                failures.append("%r: accepted a text of %d bytes" % (text, len(sent)))
            continue
        if run.returncode != 0:
            failures.append("%r: %s" % (text, run.stderr.strip()))
            continue
        expected = bytearray(sent.ljust(32, b"\0"))
        expected[31] = 0
        stored = open(out, "rb").read()
        if stored != bytes(expected):
            failures.append("%r: stored %s, expected %s" % (text, stored.hex(), bytes(expected).hex()))
        readable = bytes(expected[: min(len(sent), 31)]).split(b"\0")[0].decode("utf-8")
        if run.stdout.rstrip("\n") != readable:
            failures.append("%r: read back %r, expected %r" % (text, run.stdout, readable))

for f in failures:
    print(f, file=sys.stderr)
sys.exit(1 if failures else 0)
