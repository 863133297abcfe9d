#!/usr/bin/env python3
"""devfile against the simulated boards, checked from outside: a file put,
listed and got back on a family-G and on a family-A board (a family-E board
lists but refuses a save); a compressible 10 KB blob put to memory target #3
of a family-A board, whose stored parts python3-lz4 unpacks
(lz4.block.decompress) and whose check value a CRC-16/MODBUS computed here
must equal, and which devfile gets back unchanged."""
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

import lz4.block

BIN = pathlib.Path(os.environ["VARNIK_BIN"])
RUNTIME = pathlib.Path(os.environ["VARNIK_RUNTIME_DIR"])


def run(*args, check=True):
    p = subprocess.run([str(a) for a in args], capture_output=True, text=False, timeout=60)
    if check and p.returncode != 0:
        sys.exit(f"{args}: exit {p.returncode}: {p.stderr.decode(errors='replace')}")
    return p


def crc16_modbus(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def stored_image(node, first):
    """The image of a memory target as the board stored it: its parts in order."""
    image = b""
    part = first
    while True:
        piece = (RUNTIME / "sim-files" / node / f"part-{part}").read_bytes()
        image += piece
        if len(piece) < 264:
            return image
        part += 1


def main():
    devfile = BIN / "devfile"
    work = pathlib.Path(tempfile.mkdtemp())
    # A file on family G: put, listed, got back.
    data = os.urandom(20000)
    (work / "data.bin").write_bytes(data)
    run(devfile, "put", 10, 0, "LOG1.DAT", work / "data.bin")
    listing = run(devfile, "ls", 10, 0).stdout.decode().split("\n")
    assert listing[0].split()[0] == "/", listing
    assert any(line.split()[:1] == ["LOG1.DAT"] and line.split()[2] == "20000" for line in listing), listing
    run(devfile, "get", 10, 0, "LOG1.DAT", work / "back.bin")
    assert (work / "back.bin").read_bytes() == data, "the file came back changed"
    bad = run(devfile, "put", 10, 0, "TOO.LONG.NAME", work / "data.bin", check=False)
    assert bad.returncode == 1 and b"0x2" in bad.stderr, bad.stderr

    # A named file on family A, which saves and reads; family E only reads.
    run(devfile, "put", 14, 0, "LOG2.DAT", work / "data.bin")
    run(devfile, "get", 14, 0, "LOG2.DAT", work / "back14.bin")
    assert (work / "back14.bin").read_bytes() == data, "family A's file came back changed"
    refused = run(devfile, "put", 15, 0, "LOG2.DAT", work / "data.bin", check=False)
    assert refused.returncode == 1 and b"0xFF00" in refused.stderr, refused.stderr
    assert run(devfile, "ls", 15, 0).stdout.decode().split()[0] == "/"

    # Memory target #3 of family A.
    blob = (b"channel 1 offset 0.000 scale 1.000; " * 300)[:10240]
    (work / "blob").write_bytes(blob)
    run(devfile, "put", 14, 0, ":#3", work / "blob")
    node, get = "14.0", [devfile, "get", 14, 0, ":#3", work / "blob.back"]
    for first in (1792, 1920):  # both copies
        image = stored_image(node, first)
        stored, form, length, check = struct.unpack_from("<HHHH", image)
        assert form == 1 and length == len(blob) and stored < len(blob) // 2, (stored, form, length)
        plain = lz4.block.decompress(image[8:8 + stored], uncompressed_size=length)
        assert plain == blob, "the stored image does not unpack to the blob"
        assert check == crc16_modbus(blob), (hex(check), hex(crc16_modbus(blob)))
    run(*get)
    assert (work / "blob.back").read_bytes() == blob, "the memory target came back changed"
    print("devfile: files and memory target #3 check out")


if __name__ == "__main__":
    main()
