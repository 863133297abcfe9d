#!/usr/bin/env python3
"""What graphfile writes, read by outside readers: the table part of .dtu and
.dtx files through python's csv module (tab delimiter) against numpy, the
.dtx files back through graphfile's own reader for every X mode, and the
worksheet export through xlrd. The argument is the LC_NUMERIC the tool runs
under: C gives "1.5", ru_RU.UTF-8 gives "1,5". Exit 77 (skip) when that
locale is not installed."""
import csv
import io
import json
import locale
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
import xlrd

NUMERIC = sys.argv[1] if len(sys.argv) > 1 else "C"
try:
    locale.setlocale(locale.LC_NUMERIC, NUMERIC)
    locale.setlocale(locale.LC_NUMERIC, "C")
except locale.Error:
    print(f"locale {NUMERIC} is not installed", file=sys.stderr)
    sys.exit(77)
SEP = "," if NUMERIC.startswith("ru") else "."

BIN = os.environ["VARNIK_BIN"]
TOOL = os.path.join(BIN, "graphfile")
work = tempfile.mkdtemp(prefix="gf", dir=os.environ.get("VARNIK_SANDBOX", "/tmp"))
env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LANG", "LANGUAGE")}
env["LC_NUMERIC"] = NUMERIC
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(*args, expect=0):
    p = subprocess.run([TOOL, *args], env=env, capture_output=True, text=True)
    if p.returncode != expect:
        raise SystemExit(f"graphfile {' '.join(args)} gave {p.returncode}: {p.stderr}")
    return p


def expected_samples(graphs, points, nan=True, nodata=True):
    g = np.arange(graphs, dtype=np.float64)[:, None]
    i = np.arange(points, dtype=np.float64)[None, :]
    v = 1.5 + g - 0.25 * i * (g + 1)
    v = np.where(g % 2 == 1, -v, v).astype(np.float32)
    if nan:
        v[:, (np.arange(points) % 7) == 3] = np.nan
    if nodata:
        v[:, (np.arange(points) % 11) == 5] = np.nan  # written as "No data" too
    return v


def table_part(path):
    """The names, units and value lines of a .dtu or .dtx file."""
    raw = open(path, "rb").read()
    check(b"\r\n" in raw, f"{path}: CR LF line ends")
    if path.endswith(".dtx"):
        check(not raw.startswith(b"\xef\xbb\xbf"), f"{path}: no byte-order mark")
        head, _, rest = raw.partition(b"</Config>\n")
        check(rest.startswith(b"\r\n"), f"{path}: a line feed after the XML")
        rest = rest[2:]
    else:
        check(raw.startswith(b"\xef\xbb\xbf"), f"{path}: a byte-order mark")
        rest = raw[3:]
    text = rest.decode("utf-8")
    return list(csv.reader(io.StringIO(text, newline=""), delimiter="\t"))


def number(cell):
    return math.nan if cell == "No data" else float(cell.replace(SEP, "."))


# ---- .dtu and .dtx tables through csv against numpy ---------------------------------
GRAPHS, POINTS = 3, 40
want = expected_samples(GRAPHS, POINTS)
for name, layout in (("t.dtu", "text"), ("t.dtx", "dtx"), ("s.dtu", "save"), ("s.dtx", "save")):
    path = os.path.join(work, name)
    run("write", layout, path, "--graphs", str(GRAPHS), "--points", str(POINTS), "--nan", "--nodata",
        "--x-format", "x = %7.3f с", "--y-format", " = %7.3f мВ")
    rows = table_part(path)
    names, units, values = rows[0], rows[1], rows[2:]
    check(names == ["x", "U0", "U1", "U2", ""], f"{name}: names line {names}")
    check(units == ["с", "мВ", "мВ", "мВ", ""], f"{name}: units line {units}")
    check(len(values) == POINTS, f"{name}: {len(values)} rows")
    table = np.array([[number(c) for c in r] for r in values])
    check(np.allclose(table[:, 0], 0.5 * np.arange(POINTS)), f"{name}: X column")
    check(np.allclose(table[:, 1:].T, want, rtol=1e-5, equal_nan=True), f"{name}: values against numpy")
    # numpy's own reader of the same rows agrees with the csv module.
    lines = [l.replace("No data", "nan").replace(SEP, ".") for l in ("\t".join(r) for r in values)]
    loaded = np.loadtxt(io.StringIO("\n".join(lines)), delimiter="\t")
    check(np.array_equal(loaded, table, equal_nan=True), f"{name}: numpy.loadtxt agrees")
    text = open(path, encoding="utf-8-sig").read()
    check(f"\n0\t1{SEP}5\t-2{SEP}5\t3{SEP}5\n" in text, f"{name}: first row with {SEP!r}")
    if SEP == ",":
        check("1.5" not in text.split("</Config>")[-1], f"{name}: no '.' in the rows")

# ---- round trip through the reader, every X mode -------------------------------------
for mode in ("uniform", "array", "time"):
    path = os.path.join(work, f"r_{mode}.dtx")
    run("write", "dtx", path, "--graphs", "2", "--points", "30", "--x", mode, "--nan", "--nodata")
    data = json.loads(run("read", path).stdout)
    check(data["rows"] == 30 and data["columns"] == 3, f"round trip {mode}: counts {data['rows']}x{data['columns']}")
    check(data["dateTime"] == (mode == "time"), f"round trip {mode}: date-time flag")
    got = np.array([[math.nan if v is None else v for v in col] for col in data["values"]])
    check(np.allclose(got[1:], expected_samples(2, 30), rtol=1e-5, equal_nan=True), f"round trip {mode}: values")
    i = np.arange(30)
    if mode == "uniform":
        check(np.allclose(got[0], 0.5 * i, rtol=1e-5), "round trip uniform: X")
    elif mode == "array":
        check(np.allclose(got[0], 0.01 * i * i, rtol=1e-5), "round trip array: X")
    else:
        check(np.isnan(got[0]).all(), "round trip time: X gets no float")
        check(data["times"][4] == 1714564801, f"round trip time: row time {data['times'][4]}")

# ---- the limited layouts -------------------------------------------------------------
path = os.path.join(work, "p.dtu")
run("write", "save-limit", path, "--graphs", "4", "--points", "5", "--range", "1,3", "--spectr")
text = open(path, encoding="utf-8-sig").read()
check(text.startswith("#TypeXAxis "), "parameter line first")
check("#ind 3 #ClrGrf" in text, "graph lines for every visible graph")
check("\nx\tU1\tU2\t\n" in text.replace("\r\n", "\n"), "names of the range")
check(f"\n0.5\t" in text.replace(",", ".") and "\n0\t" not in text, "spectrum mode leaves out point 0")

# ---- the worksheet through xlrd ------------------------------------------------------
path = os.path.join(work, "w.xls")
out = run("write", "xls", path, "--graphs", "3", "--points", "12", "--x", "time", "--hide", "1", "--nan",
          "--comment", "Опыт 7", "--comment", "", "--comment", "second", "--y-format", " = %7.3f мВ").stdout
check(out.strip() == "rows 16 cut 0", f"xls: {out!r}")
sheet = xlrd.open_workbook(path).sheet_by_index(0)
check(sheet.cell_value(0, 0) == "Опыт 7" and sheet.cell_value(1, 0) == "second", "xls: comment rows")
check(sheet.row_values(2) == ["t", "U0", "U2"], f"xls: labels row {sheet.row_values(2)}")
check(sheet.row_values(3) == ["", "мВ", "мВ"], f"xls: units row {sheet.row_values(3)}")
check(sheet.cell_value(4, 0) == "2024.05.01 12:00:00,000", f"xls: date text {sheet.cell_value(4, 0)!r}")
check(sheet.cell_value(5, 0) == "2024.05.01 12:00:00,250", f"xls: date text {sheet.cell_value(5, 0)!r}")
check(sheet.cell_value(4, 1) == 1.5 and sheet.cell_value(4, 2) == 3.5, "xls: numbers")
check(sheet.cell_type(7, 1) == xlrd.XL_CELL_EMPTY, "xls: a NaN sample leaves its cell empty")

path = os.path.join(work, "big.xls")
out = run("write", "xls", path, "--graphs", "1", "--points", "100000").stdout
check(out.strip() == "rows 65536 cut 1", f"big xls: {out!r}")
sheet = xlrd.open_workbook(path).sheet_by_index(0)
check(sheet.nrows == 65536, f"big xls: {sheet.nrows} rows")
check(sheet.cell_value(65535, 0) == 0.5 * (65535 - 2), "big xls: the last row is point 65,533")

# ---- failures ------------------------------------------------------------------------
blocker = os.path.join(work, "plain")
open(blocker, "w").write("x")
p = run("write", "dtx", os.path.join(blocker, "a.dtx"), expect=1)
check("could not be written" in p.stderr, "unwritable folder says why")
p = run("read", os.path.join(work, "missing.dtx"), expect=1)
check("no readable value table" in p.stderr, "missing file says why")

if failures:
    sys.exit(1)
print("graphfile e2e", NUMERIC, "ok")
