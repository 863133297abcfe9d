#!/usr/bin/env python3
"""belvar-render end to end: two curves from a CSV drawn off-screen into a
PNG; the drawing information record the tool dumps says where the grid
frame, the horizontal grid rows (Y slots) and the vertical grid lines (X
slots) are, and the picture has the grid colour exactly there; two flat
curves are in their colours at the rows of their values and the cursor line
at the column of its point. A bad CSV
and a missing file end the tool with a non-zero status and a reason."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

TOOL = sys.argv[1]
failures = 0


def check(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1


def read_png(path):
    """8-bit RGB or RGBA, not interlaced: rows of (r, g, b)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, kind = 8, b"", 0, 0, 2
    while pos < len(data):
        n, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if tag == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and kind in (2, 6) and interlace == 0
        elif tag == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    bpp = 3 if kind == 2 else 4
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def read_record(path):
    data = open(path, "rb").read()
    assert len(data) == 8704, len(data)
    left, top, right, bottom = struct.unpack_from("<4i", data, 0)

    def axis(at):
        far, near, far_px, near_px = struct.unpack_from("<ddii", data, at)
        slots = [struct.unpack_from("<i", data, at + 24 + 36 * k)[0] for k in range(120)]
        texts = [data[at + 24 + 36 * k + 4:at + 24 + 36 * k + 36].decode("utf-16-le").split("\0")[0]
                 for k in range(120)]
        return far, near, far_px, near_px, slots, texts

    return (left, top, right, bottom), axis(16), axis(4360)


with tempfile.TemporaryDirectory() as tmp:
    csv = os.path.join(tmp, "curves.csv")
    with open(csv, "w") as f:
        f.write("x,sin,cos\n")
        for i in range(201):
            x = i * 0.05
            f.write("%g,%g,%g\n" % (x, 3 * math.sin(x), 2 * math.cos(x) + 1))
    png, dump = os.path.join(tmp, "g.png"), os.path.join(tmp, "g.bin")
    r = subprocess.run([TOOL, "--csv", csv, "--out", png, "--dump", dump, "--size", "640x400",
                        "--set", "Mathly=-4", "--set", "Mathdy=8", "--set", "ClrFon=16777215",
                        "--set", "ClrGrd=8421504", "--set", "TextXAxis=s"],
                       capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, "belvar-render draws the CSV (%s)" % r.stderr.strip())
    if r.returncode == 0:
        width, height, rows = read_png(png)
        check((width, height) == (640, 400), "the picture is 640 x 400: %dx%d" % (width, height))
        (left, top, right, bottom), x_axis, y_axis = read_record(dump)
        grid = (0x80, 0x80, 0x80)
        frame = [rows[(top + bottom) // 2][left], rows[(top + bottom) // 2][right],
                 rows[top][(left + right) // 2], rows[bottom][(left + right) // 2]]
        check(all(p == grid for p in frame), "the frame at the record's rectangle %r: %r" %
              ((left, top, right, bottom), frame))
        y_rows = [p for p in y_axis[4] if top + 2 < p < bottom - 2]
        check(len(y_rows) >= 3 and all(rows[p][(left + right) // 2 + 3] == grid for p in y_rows),
              "horizontal grid rows at the Y slots %r" % y_rows)
        x_cols = [p for p in x_axis[4] if p >= 0]
        check(len(x_cols) >= 3 and all(rows[(top + bottom) // 2 + 3][p] == grid for p in x_cols),
              "vertical grid lines at the X slots %r" % x_cols)
        check(x_axis[0] == 10.0 and x_axis[1] == 0.0, "the X edges 0 .. 10: %r" % (x_axis[:2],))
        check(y_axis[0] == 4.0 and y_axis[1] == -4.0, "the Y edges -4 .. 4: %r" % (y_axis[:2],))
        labels = [t for t in y_axis[5] if t]
        check("0" in labels and "4" in labels, "the Y labels in the slots: %r" % labels)
        between = rows[(top + bottom) // 2 + 3][(x_cols[0] + x_cols[1]) // 2] if len(x_cols) > 1 else None
        check(between == (255, 255, 255), "the background between the lines: %r" % (between,))

    # Curves and the cursor line where the record says: two constant curves
    # in their colours at the rows of their values, the cursor line at the
    # column of its point.
    flat = os.path.join(tmp, "flat.csv")
    with open(flat, "w") as f:
        f.write("x,a,b\n")
        for i in range(201):
            f.write("%g,%g,%g\n" % (i * 0.05, 2.0, -1.0))
    png2, dump2 = os.path.join(tmp, "f.png"), os.path.join(tmp, "f.bin")
    r = subprocess.run([TOOL, "--csv", flat, "--out", png2, "--dump", dump2, "--size", "640x400",
                        "--set", "Mathly=-4", "--set", "Mathdy=8", "--set", "ClrFon=16777215",
                        "--set", "ClrCrs=255", "--set", "Px=100",
                        "--set", "Ind=0", "--set", "ClrGrf=16711680",
                        "--set", "Ind=1", "--set", "ClrGrf=43520"],
                       capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, "belvar-render draws the flat curves (%s)" % r.stderr.strip())
    if r.returncode == 0:
        width, height, rows = read_png(png2)
        (left, top, right, bottom), x_axis, y_axis = read_record(dump2)

        def row_of(v):
            # The record's Y pixels count from the window's bottom.
            far, near, far_px, near_px = y_axis[:4]
            return height - 1 - round(near_px + (v - near) * (far_px - near_px) / (far - near))

        def column_of(x):
            far, near, far_px, near_px = x_axis[:4]
            return round(near_px + (x - near) * (far_px - near_px) / (far - near))

        def near_colour(x, y, colour, reach=2):
            return any(rows[y + d][x] == colour for d in range(-reach, reach + 1))

        probes = [column_of(x) for x in (1.0, 3.3, 7.7)]
        check(all(near_colour(c, row_of(2.0), (0, 0, 255)) for c in probes),
              "curve 0 in blue at the row of 2: %d" % row_of(2.0))
        check(all(near_colour(c, row_of(-1.0), (0, 0xAA, 0)) for c in probes),
              "curve 1 in green at the row of -1: %d" % row_of(-1.0))
        cursor = column_of(5.0)
        lit = [y for y in range(top + 2, bottom - 2) if any(rows[y][cursor + d] == (255, 0, 0) for d in (-1, 0, 1))]
        check(len(lit) > (bottom - top) * 0.8, "the cursor line at column %d: %d rows" % (cursor, len(lit)))

    bad = os.path.join(tmp, "bad.csv")
    with open(bad, "w") as f:
        f.write("1,2\n3,x\n")
    r = subprocess.run([TOOL, "--csv", bad, "--out", png], capture_output=True, text=True, timeout=60)
    check(r.returncode != 0 and "not a number" in r.stderr, "a bad CSV is refused: %s" % r.stderr.strip())
    r = subprocess.run([TOOL, "--csv", os.path.join(tmp, "none.csv"), "--out", png],
                       capture_output=True, text=True, timeout=60)
    check(r.returncode != 0 and "cannot read" in r.stderr, "a missing CSV is refused: %s" % r.stderr.strip())
    r = subprocess.run([TOOL, "--csv", csv, "--out", png, "--set", "NoSuchProperty=1"],
                       capture_output=True, text=True, timeout=60)
    check(r.returncode != 0 and "NoSuchProperty" in r.stderr, "an unknown property is refused")

print("%d checks failed" % failures if failures else "all checks passed")
sys.exit(1 if failures else 0)
