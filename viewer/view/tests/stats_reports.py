"""The statistics reports the viewer writes for wide random tables, read back
from outside: the workbook with openpyxl (every cell, numbers stored as
numbers, columns past Z, widths of the text plus ten, centred both ways) and
with LibreOffice when it is installed, the text report beside it; the
all-data figures of both against numpy's float32 minimum, maximum, mean,
root mean square and standard deviation (ddof=1) of the same table."""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import openpyxl
from openpyxl.utils import get_column_letter

tests = sys.argv[1]
labels = ["Мин. значение", "Макс. значение", "Ср. арифм. значение", "Ср. кв. значение", "Ср. кв. отклонение"]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def figures(x):
    x = x[np.isfinite(x)].astype(np.float32)
    return [x.min(), x.max(), x.mean(dtype=np.float32), np.sqrt(np.mean(x * x, dtype=np.float32)),
            x.std(ddof=1, dtype=np.float32)]


def close(got, want):
    return abs(got - want) <= 1e-5 * max(1.0, abs(want)) + 2e-6


with tempfile.TemporaryDirectory() as out:
    env = dict(os.environ, LORVANE_STATS_OUT=out)
    run = subprocess.run([tests, "--gtest_filter=StatsGui.TheWorkbookReportHoldsEveryColumn"], env=env,
                         capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        print(run.stdout[-4000:], run.stderr[-4000:])
        sys.exit(1)
    for columns in (30, 60):
        name = os.path.join(out, f"wide{columns}")
        table = np.loadtxt(name + ".dtu", skiprows=3, delimiter="\t", dtype=np.float64)
        sheet = openpyxl.load_workbook(name + ".xlsx").worksheets[0]
        width = columns + 2  # the labels, X and the curves
        check(sheet.max_row == 18, f"{columns}: {sheet.max_row} rows, not 18")
        check(sheet.max_column == width, f"{columns}: {sheet.max_column} columns, not {width}")
        header = [sheet.cell(row=1, column=c).value for c in range(2, width + 1)]
        check(header == ["X"] + [f"Y{i}" for i in range(1, columns + 1)], f"{columns}: header {header[:4]}...")
        check(sheet.cell(row=4, column=1).value == "По всем данным", f"{columns}: row 4")
        check(sheet.cell(row=18, column=1).value == "Основная частота", f"{columns}: row 18")
        for r, label in enumerate(labels, start=5):
            check(sheet.cell(row=r, column=1).value == label, f"{columns}: row {r} label")
        text_rows = [[c for c in line.split("\t") if c]
                     for line in open(name + ".txt", "rb").read().decode("utf-8").split("\r\n")[5:] if line]
        check(len(text_rows) == 18, f"{columns}: text report has {len(text_rows)} rows")
        for c in range(table.shape[1]):
            want = figures(table[:, c])
            for k, w in enumerate(want):
                cell = sheet.cell(row=5 + k, column=2 + c)
                check(isinstance(cell.value, (int, float)), f"{columns}: {cell.coordinate} is not a number")
                if isinstance(cell.value, (int, float)):
                    check(close(cell.value, w), f"{columns}: {cell.coordinate} {cell.value} != numpy {w}")
                t = float(text_rows[4 + k][1 + c])
                check(close(t, w), f"{columns}: text row {4 + k} column {c}: {t} != numpy {w}")
        for c in range(1, width + 1):
            letter = get_column_letter(c)
            last = sheet.cell(row=18, column=c).value
            text = last if isinstance(last, str) else "%f" % last
            got = sheet.column_dimensions[letter].width
            # The file keeps the width with the cell padding added (under a character).
            want = len(text) + 10
            check(want <= got < want + 1, f"{columns}: column {letter} width {got}, text {text!r}")
            for r in (1, 7, 18):
                a = sheet.cell(row=r, column=c).alignment
                check(a.horizontal == "center" and a.vertical == "center", f"{columns}: {letter}{r} not centred")
        if shutil.which("soffice") and columns == 30:
            with tempfile.TemporaryDirectory() as profile:
                subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                                "--convert-to", "csv", "--outdir", out, name + ".xlsx"],
                               capture_output=True, timeout=300)
            csv = name + ".csv"
            check(os.path.exists(csv), "LibreOffice did not read the workbook")
            if os.path.exists(csv):
                lines = open(csv, encoding="utf-8").read().splitlines()
                check(len(lines) == 18, f"LibreOffice reads {len(lines)} rows")
                check(lines and lines[0].split(",")[1:4] == ["X", "Y1", "Y2"], f"LibreOffice header {lines[:1]}")
                print("LibreOffice read the 30-column workbook:", len(lines), "rows")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
