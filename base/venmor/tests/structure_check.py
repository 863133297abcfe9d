#!/usr/bin/env python3
"""Writes closed structures with kyt-struct and checks them with zlib: the
CRC-32 of a whole intact structure is the residue 0x2144DF1C, and a structure
with any one byte changed is refused with -312. Also compares the text CRCs
with zlib.crc32 of the UTF-16 and UTF-8 bytes."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

BIN = os.environ["VARNIK_BIN"]
STRUCT = os.path.join(BIN, "kyt-struct")


def check(path):
    """The validation status; kyt-struct exits 1 (and says why) for a structure that is not valid."""
    out = subprocess.run([STRUCT, "check", path], capture_output=True, text=True)
    status = int(out.stdout)
    if out.returncode != (0 if status == 0 else 1) or (status != 0 and not out.stderr):
        raise SystemExit("kyt-struct check %s: status %d, exit %d, %r" % (path, status, out.returncode, out.stderr))
    return status


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for size in (49, 64, 1000, 16383):
            path = os.path.join(tmp, "s%d.bin" % size)
            subprocess.run([STRUCT, "write", path, "77", str(size)], check=True)
            data = open(path, "rb").read()
            if len(data) != size:
                failures.append("size %d: file has %d bytes" % (size, len(data)))
                continue
            if zlib.crc32(data) != 0x2144DF1C:
                failures.append("size %d: residue %08x" % (size, zlib.crc32(data)))
            head = struct.unpack_from("<IIQIHH", data)
            if head[0] != size or head[1] != 77 or head[2] != 0x1122334455667788 or head[3:] != (3, 42, 1):
                failures.append("size %d: header %r" % (size, head))
            if struct.unpack_from("<I", data, size - 8)[0] != size:
                failures.append("size %d: size copy" % size)
            if check(path) != 0:
                failures.append("size %d: not valid" % size)
            for offset in sorted({8, 24, size // 2, size - 8, size - 1}):
                changed = bytearray(data)
                changed[offset] ^= 0x40
                bad = os.path.join(tmp, "bad.bin")
                open(bad, "wb").write(changed)
                rc = check(bad)
                if rc != -312:
                    failures.append("size %d: byte %d changed gives %d" % (size, offset, rc))
            short = os.path.join(tmp, "short.bin")
            open(short, "wb").write(data[:-1])
            if check(short) != -311:
                failures.append("size %d: a cut file is not refused" % size)
    # The text CRCs continue zlib's CRC-32 from 0x4E82C289 over the UTF-16
    # little-endian bytes and over the UTF-8 bytes; an empty text gives the start.
    texts = ["123456789", "Привет, KYT", "A\u0416", "\U0001F600 emoji", "x" * 1000, ""]
    out = subprocess.run([STRUCT, "crc"] + texts, check=True, capture_output=True, text=True).stdout.split("\n")
    for t, line in zip(texts, out):
        want16 = zlib.crc32(t.encode("utf-16-le"), 0x4E82C289)
        want8 = zlib.crc32(t.encode("utf-8"), 0x4E82C289)
        if line.split() != ["%08x" % want16, "%08x" % want8]:
            failures.append("crc of %r: %s, want %08x %08x" % (t[:20], line, want16, want8))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
