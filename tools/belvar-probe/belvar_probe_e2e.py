"""End to end: the graph control registered with regsvr, created by its
ProgID without a window by belvar-probe, and its live settings block read
back with struct at the offsets hosts rely on; a .dtx that graphfile wrote
loaded through the control's dispatch interface and saved again as .dtu,
read with the csv module."""
import csv
import io
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

regsvr, library, probe, graphfile = sys.argv[1:5]

PALETTE = [
    0x0025BA, 0x002EB9, 0x0038B7, 0x0041B6, 0x004AB5, 0x0054B3, 0x005DB2, 0x0066B1, 0x006FAF, 0x0079AE,
    0x0082AD, 0x008CAB, 0x0095AA, 0x009EA9, 0x00A8A7, 0x00A395, 0x00A18B, 0x009F82, 0x009C79, 0x009A6F,
    0x009866, 0x00965D, 0x009353, 0x00914A, 0x008F41, 0x008D37, 0x008B2E, 0x008825, 0x00861B, 0x008412,
    0x008209, 0x159700, 0x209900, 0x2A9C00, 0x359E00, 0x3FA100, 0x4AA300, 0x55A600, 0x60A800, 0x6AAB00,
    0x75AE00, 0x80B000, 0x8AB300, 0x95B500, 0x9FB800, 0xAABA00, 0xB5BD00,
]


def run(*args, ok=True):
    r = subprocess.run(list(args), capture_output=True, text=True)
    if ok and r.returncode != 0:
        sys.exit(f"{args} failed ({r.returncode}): {r.stderr}")
    return r


with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "b.bin")
    # Not registered yet (or any more): the probe says so and fails.
    run(regsvr, "-u", library, ok=False)
    r = run(probe, "--dump-block", out, ok=False)
    assert r.returncode != 0 and "not registered" in r.stderr, r
    run(regsvr, library)
    run(regsvr, library)  # twice is fine
    run(probe, "--dump-block", out)
    data = open(out, "rb").read()
    assert len(data) == 294816, len(data)
    assert struct.unpack_from("<I", data, 0)[0] == 294816
    assert struct.unpack_from("<i", data, 3944)[0] == 2019
    colours = struct.unpack_from("<5I", data, 200520)
    assert colours == (0xFF0000, 0, 0xF0F0F0, 0xC0C0C0, 0xC02020), [hex(c) for c in colours]
    graph_color = struct.unpack_from("<240I", data, 199560)
    assert list(graph_color) == [PALETTE[k % 47] for k in range(240)], [hex(c) for c in graph_color[:3]]
    assert struct.unpack_from("<ii", data, 3948) == (0, 99)
    assert struct.unpack_from("<dd", data, 5936) == (0.0, 100.0)
    assert struct.unpack_from("<d", data, 5888)[0] == 2.0
    frm1 = data[5960:5960 + 400].decode("utf-16-le").split("\0")[0]
    assert frm1 == "x=%7.2f", frm1

    # Data files through the control: load a .dtx, save it as .dtu and as
    # the parameter-line layout of curves 1 and 2.
    src, dtu, lim, b2 = (os.path.join(tmp, n) for n in ("in.dtx", "out.dtu", "lim.dtu", "b2.bin"))
    run(graphfile, "write", "dtx", src, "--graphs", "3", "--points", "40", "--comment", "e2e")
    run(probe, "--load-data", src, "--save-data", dtu, "--save-limit", lim, "1", "3", "--dump-block", b2)
    block = open(b2, "rb").read()
    assert struct.unpack_from("<i", block, 72)[0] == 3, "number"
    assert struct.unpack_from("<i", block, 88)[0] == 40, "size"
    expected = json.loads(run(graphfile, "read", src).stdout)["values"]
    text = open(dtu, encoding="utf-8-sig", newline="").read()
    lines = text.split("\r\n")
    assert lines[0] == "e2e", lines[:3]
    table = [r for r in csv.reader(io.StringIO("\n".join(lines[3:])), delimiter="\t") if r]
    assert len(table) == 40, len(table)
    for i, row in enumerate(table):
        for c, cell in enumerate(row):
            want = expected[c][i]
            assert math.isclose(float(cell), want, rel_tol=1e-5, abs_tol=1e-9), (i, c, cell, want)
    limited = open(lim, encoding="utf-8-sig").read()
    assert limited.startswith("#TypeXAxis 0 #TypeYAxis 0 #MathLX "), limited[:60]
    # One line per visible curve, whatever the range.
    assert all(f"#ind {k} #ClrGrf" in limited for k in range(3)), limited[:300]
    r = run(probe, "--load-data", os.path.join(tmp, "missing.dtx"), ok=False)
    assert r.returncode == 1 and "answered -2" in r.stderr, r

    run(regsvr, "-u", library)
    r = run(probe, "--progid", "BELVAR.Nothing.1", "--dump-block", out, ok=False)
    assert r.returncode == 1, r
print("belvar-probe: ok")
