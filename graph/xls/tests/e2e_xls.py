#!/usr/bin/env python3
"""Outside readers against the workbooks of the XLS writer.

  e2e_xls.py readers      olefile lists exactly one stream, "Workbook", of the
                          written size and bytes (a tiny book in the mini
                          stream, a large one whose FAT needs DIFAT sectors);
                          xlrd reads every cell of a two-sheet book.
  e2e_xls.py libreoffice  soffice --headless --convert-to csv turns that book
                          into CSV files whose cells match.

Exits 77 (skipped) when olefile and xlrd, or soffice, are not installed.
"""
import csv
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SAMPLE = os.path.join(os.environ["VARNIK_TESTS"], "xls-sample")
failures = []


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + (f": {detail}" if detail and not condition else ""))
    if not condition:
        failures.append(name)


def sample(kind, path):
    r = subprocess.run([SAMPLE, kind, path], capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError(f"xls-sample {kind}: {r.stderr.strip()}")
    return int(r.stdout.strip())


def expected(path):
    cells = {}
    with open(path + ".tsv", encoding="utf-8") as f:
        for line in f:
            sheet, row, col, kind, value = line.rstrip("\n").split("\t", 4)
            cells[(int(sheet), int(row), int(col))] = (kind, float(value) if kind == "number" else value)
    return cells


def same_number(a, b):
    return a == b or math.isclose(a, b, rel_tol=1e-14, abs_tol=0.0)


def readers(work):
    try:
        import olefile
        import xlrd
    except ImportError as e:
        print(f"skipped: {e}")
        sys.exit(77)

    for kind, mini in (("tiny", True), ("large", False)):
        path = os.path.join(work, kind + ".xls")
        size = sample(kind, path)
        with open(path + ".stream", "rb") as f:
            stream = f.read()
        ole = olefile.OleFileIO(path)
        check(f"{kind}: one stream, Workbook", ole.listdir(streams=True, storages=True) == [["Workbook"]],
              str(ole.listdir(streams=True, storages=True)))
        check(f"{kind}: stream size {size}", ole.get_size("Workbook") == size == len(stream))
        check(f"{kind}: stream bytes", ole.openstream("Workbook").read() == stream)
        ole.close()
        with open(path, "rb") as f:
            header = f.read(512)
        fat_sectors, = struct.unpack_from("<I", header, 44)
        difat_sectors, = struct.unpack_from("<I", header, 72)
        mini_fat_sectors, = struct.unpack_from("<I", header, 64)
        check(f"{kind}: {'mini stream' if mini else 'regular sectors'}",
              (mini_fat_sectors > 0) == mini and (size < 4096) == mini)
        if not mini:
            check(f"{kind}: DIFAT for {fat_sectors} FAT sectors", fat_sectors > 109 and difat_sectors > 0)
        if kind == "large":
            book = xlrd.open_workbook(path)
            sheet = book.sheet_by_index(0)
            check("large: xlrd sees 65536 rows", sheet.nrows == 65536 and sheet.ncols == 12)
            check("large: last cell", same_number(sheet.cell_value(65535, 11), 65535 + 11 / 7.0))

    path = os.path.join(work, "cells.xls")
    sample("cells", path)
    cells = expected(path)
    book = xlrd.open_workbook(path)
    check("cells: sheet names", book.sheet_names() == ["Sheet1", "Sheet2"], str(book.sheet_names()))
    wrong = []
    for (s, r, c), (kind, value) in sorted(cells.items()):
        sheet = book.sheet_by_index(s)
        cell = sheet.cell(r, c) if r < sheet.nrows and c < sheet.ncols else None
        if kind == "number":
            ok = cell is not None and cell.ctype == xlrd.XL_CELL_NUMBER and same_number(cell.value, value)
        elif kind == "text":
            ok = cell is not None and cell.ctype == xlrd.XL_CELL_TEXT and cell.value == value
        else:
            ok = cell is None or cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)
        if not ok:
            wrong.append(((s, r, c), kind, value if kind != "text" else value[:40], cell))
    check(f"cells: xlrd reads all {len(cells)} cells", not wrong, str(wrong[:5]))


def libreoffice(work):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("skipped: soffice not installed")
        sys.exit(77)
    path = os.path.join(work, "cells.xls")
    sample("cells", path)
    cells = expected(path)
    out = os.path.join(work, "csv")
    profile = "file://" + os.path.join(work, "lo-profile")
    # Every sheet to its own file, UTF-8, values not as shown (full precision).
    filt = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"
    r = subprocess.run([soffice, f"-env:UserInstallation={profile}", "--headless", "--norestore",
                        "--convert-to", filt, "--outdir", out, path],
                       capture_output=True, text=True, timeout=50)
    check("soffice converted the book", r.returncode == 0, r.stderr.strip())
    wrong = []
    for s, name in enumerate(["Sheet1", "Sheet2"]):
        csv_path = os.path.join(out, f"cells-{name}.csv")
        if not os.path.exists(csv_path):
            check(f"CSV of {name}", False, str(os.listdir(out)) if os.path.isdir(out) else "no output")
            continue
        with open(csv_path, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        for (sheet, r_, c), (kind, value) in sorted(cells.items()):
            if sheet != s:
                continue
            got = rows[r_][c] if r_ < len(rows) and c < len(rows[r_]) else ""
            if kind == "number":
                try:
                    ok = same_number(float(got), value) or math.isclose(float(got), value, rel_tol=1e-12)
                except ValueError:
                    ok = False
            elif kind == "text":
                ok = got == value
            else:
                ok = got == ""
            if not ok:
                wrong.append(((sheet, r_, c), kind, str(value)[:30], got[:30]))
    check(f"LibreOffice CSV matches all {len(cells)} cells", not wrong, str(wrong[:5]))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "readers"
    with tempfile.TemporaryDirectory(prefix="xls-e2e-") as work:
        (readers if mode == "readers" else libreoffice)(work)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
