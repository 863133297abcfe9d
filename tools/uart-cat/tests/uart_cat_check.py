#!/usr/bin/env python3
"""uart-cat from outside: 100 KB of random bytes pushed through the looped
UART of a simulated type-16 board come back equal (compared with cmp); a
missing input file and a type without a UART exit non-zero, saying why."""
import os
import pathlib
import subprocess
import sys
import tempfile

BIN = pathlib.Path(os.environ["VARNIK_BIN"])


def main():
    tool = BIN / "uart-cat"
    work = pathlib.Path(tempfile.mkdtemp())
    src, dst = work / "in.bin", work / "out.bin"
    src.write_bytes(os.urandom(100 * 1024))
    p = subprocess.run([str(tool), "16", "0", str(src), str(dst)], capture_output=True, timeout=120)
    if p.returncode != 0:
        sys.exit(f"uart-cat failed: {p.returncode}: {p.stderr.decode(errors='replace')}")
    c = subprocess.run(["cmp", str(src), str(dst)], capture_output=True)
    if c.returncode != 0:
        sys.exit(f"the bytes came back changed: {c.stdout.decode()}")
    for args, why in ((["16", "0", str(work / "absent"), str(dst)], "cannot read"),
                      (["14", "0", str(src), str(dst)], "0x")):
        p = subprocess.run([str(tool)] + args, capture_output=True, timeout=60)
        if p.returncode == 0 or why not in p.stderr.decode():
            sys.exit(f"uart-cat {args}: exit {p.returncode}, {p.stderr.decode()!r}")


if __name__ == "__main__":
    main()
