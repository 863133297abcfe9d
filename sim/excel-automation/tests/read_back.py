#!/usr/bin/env python3
"""Reads back a workbook that the workbook component wrote, with outside readers.

A statistics-report-shaped grid (a label column, X and 30 Y columns, so the
cell names run past Z, 18 rows) is filled through the component by
excel-fill as the report fills it; openpyxl then reads every cell (texts
that read as numbers are numbers, the rest texts), every column width (text
length of the column's last cell + 10) and the centring of every cell, and,
when LibreOffice is installed, `soffice --headless --convert-to csv` reads
the same values.

Usage: read_back.py --fill PATH_TO_excel-fill
"""
import argparse
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.utils import get_column_letter

NUMBER = re.compile(r"^[ \t]*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?[ \t]*$")
LABELS = ["Minimum", "Maximum", "Mean", "RMS (µV)", "Std. deviation", "Main frequency"]


def grid():
    columns = 31  # X and Y1..Y30
    rows = [[""] + ["X"] + ["Y%d" % i for i in range(1, columns)]]
    rows.append([""] + ["Time"] + ["Signal %d" % i for i in range(1, columns)])
    rows.append([""] + ["s"] + ["µV"] * (columns - 1))
    for group, heading in ((0, "All data"), (1, "Visible part")):
        if group:
            rows.append([""] * (columns + 1))
        rows.append([heading] + [""] * columns)
        for s, label in enumerate(LABELS):
            row = [label]
            for c in range(columns):
                value = (c + 1) * (s - 2.5) / (group + 3)
                row.append("-nan" if (c, s) == (7, 3) else "%f" % value)
            rows.append(row)
    return rows


def expected(text):
    if text == "":
        return None
    if NUMBER.match(text):
        return float(text)
    return text


def same(got, want):
    if isinstance(want, float):
        return isinstance(got, (int, float)) and not isinstance(got, bool) and abs(got - want) <= 1e-9
    return got == want


def check_openpyxl(path, rows):
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    faults = []
    if sheet.max_row != len(rows) or sheet.max_column != len(rows[0]):
        faults.append("the sheet spans %d x %d cells, not %d x %d"
                      % (sheet.max_row, sheet.max_column, len(rows), len(rows[0])))
    for r, row in enumerate(rows):
        for c, text in enumerate(row):
            cell = sheet.cell(row=r + 1, column=c + 1)
            want = expected(text)
            if not same(cell.value, want):
                faults.append("%s: %r, wanted %r" % (cell.coordinate, cell.value, want))
            if isinstance(want, float) and cell.data_type != "n":
                faults.append("%s: stored as %r, not as a number" % (cell.coordinate, cell.data_type))
            if cell.alignment.horizontal != "center" or cell.alignment.vertical != "center":
                faults.append("%s: aligned %s / %s, not centred"
                              % (cell.coordinate, cell.alignment.horizontal, cell.alignment.vertical))
    for c in range(len(rows[0])):
        letter = get_column_letter(c + 1)
        want = len(rows[-1][c]) + 10
        got = sheet.column_dimensions[letter].width
        # The file keeps the width with the cell padding added (under a character).
        if got is None or not 0 <= got - want < 1:
            faults.append("column %s: width %r, wanted %d" % (letter, got, want))
    return faults


def check_libreoffice(path, rows, work):
    soffice = shutil.which("soffice")
    if not soffice:
        print("SKIP: LibreOffice (soffice) is not installed, so the CSV half is not checked")
        return []
    env = dict(os.environ, HOME=work)
    subprocess.run([soffice, "-env:UserInstallation=file://" + os.path.join(work, "lo-profile"),
                    "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                    "--outdir", work, path],
                   check=True, env=env, timeout=240, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".csv")
    with open(out, encoding="utf-8", newline="") as f:
        read = list(csv.reader(f))
    faults = []
    if len(read) != len(rows):
        faults.append("LibreOffice read %d rows, not %d" % (len(read), len(rows)))
    for r, row in enumerate(rows[:len(read)]):
        for c, text in enumerate(row):
            got = read[r][c] if c < len(read[r]) else ""
            want = expected(text)
            ok = (abs(float(got) - want) <= 1e-6 if isinstance(want, float) and NUMBER.match(got)
                  else got == ("" if want is None else want))
            if not ok:
                faults.append("LibreOffice %s%d: %r, wanted %r" % (get_column_letter(c + 1), r + 1, got, want))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fill", required=True)
    args = parser.parse_args()
    rows = grid()
    with tempfile.TemporaryDirectory() as work:
        tsv = os.path.join(work, "grid.tsv")
        with open(tsv, "w", encoding="utf-8", newline="\n") as f:
            for row in rows:
                f.write("\t".join(row) + "\n")
        report = os.path.join(work, "Report1.xlsx")
        subprocess.run([args.fill, tsv, report], check=True, timeout=120)
        faults = check_openpyxl(report, rows)
        faults += check_libreoffice(report, rows, work)
    for fault in faults[:40]:
        print("FAIL:", fault)
    if faults:
        print("%d faults" % len(faults))
        return 1
    print("openpyxl%s read back %d x %d cells, widths and centring"
          % (" and LibreOffice" if shutil.which("soffice") else "", len(rows), len(rows[0])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
