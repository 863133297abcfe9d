#!/usr/bin/env python3
"""Compares a .dtu the viewer saved after table edits with the file it opened.

usage: table_edit_compare.py ORIGINAL SAVED --cell ROW COLUMN VALUE --deleted FIRST LAST

ROW and the deleted samples FIRST..LAST count samples of the original from 0;
COLUMN counts the file's columns from 0 (X first). The comment, names and
units must be kept; every sample must be the original's, except the edited
cell (VALUE) and the deleted rows (gone, the later ones moved up). Exits 1
and lists every difference otherwise."""
import argparse
import sys


def read(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8-sig")
    lines = text.replace("\r\n", "\n").split("\n")
    while lines and not lines[-1].strip():
        lines.pop()
    # Drawing attributes ("#ind ...") are the viewer's own lines, not the table.
    body_start = next(i for i, line in enumerate(lines) if line and not line.startswith("#") and
                      _numeric(line))
    head = [line for line in lines[:body_start] if not line.startswith("#")]
    rows = [[float(v) for v in line.split("\t") if v.strip()] for line in lines[body_start:]]
    return head, rows


def _numeric(line):
    try:
        [float(v) for v in line.split("\t") if v.strip()]
        return bool(line.strip())
    except ValueError:
        return False


def close(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(b))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("original")
    p.add_argument("saved")
    p.add_argument("--cell", nargs=3, required=True)
    p.add_argument("--deleted", nargs=2, type=int, required=True)
    a = p.parse_args()
    row, column, value = int(a.cell[0]), int(a.cell[1]), float(a.cell[2])
    first, last = a.deleted

    head0, rows0 = read(a.original)
    head1, rows1 = read(a.saved)
    problems = []
    if [h.split("\t") for h in head0] != [h.split("\t") for h in head1]:
        problems.append(f"header lines {head0!r} became {head1!r}")
    want = [list(r) for r in rows0]
    want[row][column] = value
    del want[first:last + 1]
    if len(rows1) != len(want):
        problems.append(f"{len(rows1)} samples saved, {len(want)} expected")
    for i, (got, exp) in enumerate(zip(rows1, want)):
        if len(got) != len(exp) or not all(close(g, e) for g, e in zip(got, exp)):
            problems.append(f"saved sample {i}: {got} instead of {exp}")
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
