#!/usr/bin/env python3
"""Every writer and tool takes a bare file name (no "/") as a file of the
current directory: it exits 0, the file is there and not empty, and nothing
else is left beside it (no temporary file, no file made and then deleted)."""
import os
import subprocess
import sys
import tempfile

BIN = os.environ["VARNIK_BIN"]

# (tool and arguments, the files it must leave in the current directory)
CASES = [
    (["graphfile", "write", layout, f"g-{layout}.{ext}"], [f"g-{layout}.{ext}"])
    for layout, ext in [("dtx", "dtx"), ("text", "dtu"), ("limit-dtx", "dtx"), ("param", "txt"),
                        ("xls", "xls"), ("save", "dtx"), ("save-limit", "dtx")]
] + [
    (["cindral-file", "write", "c.grx", "--size", "4", "--number", "2"], ["c.grx"]),
    (["cindral-file", "write", "c.txt", "--size", "4", "--number", "2"], ["c.txt"]),
    (["orbisk-page", "m.html", "bubble", "55.7", "37.6", "hint", "caption", "--no-show"], ["m.html"]),
    (["scrivel-cli", "csv", "s.csv"], ["s.csv"]),
    (["scrivel-cli", "sgy", "s.sgy"], ["s.sgy"]),
    (["belvar-xml", "--xml", "b.xml"], ["b.xml"]),
    (["kyt-struct", "write", "k.bin", "5", "100"], ["k.bin"]),
]


def main():
    failures = []
    for argv, files in CASES:
        with tempfile.TemporaryDirectory() as cwd:
            run = subprocess.run([os.path.join(BIN, argv[0])] + argv[1:], cwd=cwd,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
            left = sorted(os.listdir(cwd))
            what = " ".join(argv)
            if run.returncode != 0:
                failures.append(f"{what}: exit {run.returncode}: {run.stderr.strip()}")
            elif left != sorted(files):
                failures.append(f"{what}: left {left}, expected {sorted(files)}")
            elif any(os.path.getsize(os.path.join(cwd, f)) == 0 for f in files):
                failures.append(f"{what}: an empty file")
    for f in failures:
        print("FAILED:", f)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} bare-name writes held")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
