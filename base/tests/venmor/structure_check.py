#!/usr/bin/env python3
"""Writes closed structures with kyt-struct and checks them with zlib: the
CRC-32 of a whole intact structure is the residue 0x2144DF1C, and a structure
with any one byte changed is refused with -312."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

BIN = os.environ["VARNIK_BIN"]
STRUCT = os.path.join(BIN, "kyt-struct")


def check(path):
    return int(subprocess.run([STRUCT, "check", path], check=True, capture_output=True, text=True).stdout)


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
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
