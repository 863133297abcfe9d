#!/usr/bin/env python3
"""The graph control's exports, read by outside programs. graphfile writes
each file through the control's dispatch by extension ("save").

  e2e_exports.py files        xmllint --noout parses the <Config> head of a
                              .dtx (split off here, as a host would); python's
                              csv module reads the .csv export of X and every
                              curve back to the values.
  e2e_exports.py libreoffice  soffice --headless --convert-to csv of the .xls
                              export gives the comment, label, unit and value
                              rows (one conversion: LibreOffice is slow to start).

Exit 77 (skipped) when xmllint or soffice is not installed."""
import csv
import math
import os
import shutil
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.environ["VARNIK_BIN"], "graphfile")
GRAPHS, POINTS = 3, 40
failures = []


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + (f": {detail}" if detail and not condition else ""))
    if not condition:
        failures.append(name)


def write(path, *extra):
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LANG", "LANGUAGE")}
    env["LC_NUMERIC"] = "C"
    r = subprocess.run([TOOL, "write", "save", path, "--graphs", str(GRAPHS), "--points", str(POINTS), *extra],
                       env=env, capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise SystemExit(f"graphfile could not write {path}: {r.stderr.strip()}")


def sample(g, i):
    v = 1.5 + g - 0.25 * i * (g + 1)
    return -v if g % 2 else v


def files(work):
    xmllint = shutil.which("xmllint")
    if not xmllint:
        print("skipped: xmllint not installed")
        sys.exit(77)
    dtx = os.path.join(work, "a.dtx")
    write(dtx, "--comment", "Опыт <1> & 2")
    with open(dtx, "rb") as f:
        whole = f.read()
    end = whole.find(b"</Config>")
    check("the .dtx opens with its settings XML", whole.startswith(b"<?xml") and end > 0, whole[:40])
    head = os.path.join(work, "head.xml")
    with open(head, "wb") as f:
        f.write(whole[: end + len(b"</Config>")] + b"\n")
    r = subprocess.run([xmllint, "--noout", head], capture_output=True, text=True, timeout=60)
    check("xmllint parses the <Config> head", r.returncode == 0, r.stderr.strip()[:300])
    r = subprocess.run([xmllint, "--xpath", "string(/Config/Comments/Comment_1)", head], capture_output=True, text=True,
                       timeout=60)
    check("the comment is escaped text of its element", r.stdout.rstrip("\n") == "Опыт <1> & 2", repr(r.stdout))

    path = os.path.join(work, "a.csv")
    write(path)
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f, delimiter=";"))
    check("csv: header of X and every curve", rows[0] == ["Time", "x", "U0", "U1", "U2", ""], rows[0])
    check("csv: one row per point", len(rows) == POINTS + 1, len(rows))
    wrong = []
    for i, row in enumerate(rows[1:]):
        want = [float(i), 0.5 * i] + [sample(g, i) for g in range(GRAPHS)]
        got = [float(c) for c in row[:-1]]
        if row[-1] != "" or len(got) != len(want) or not all(
                math.isclose(a, b, abs_tol=1e-6) for a, b in zip(got, want)):
            wrong.append((i, row))
    check("csv: the values of every row", not wrong, str(wrong[:3]))


def libreoffice(work):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("skipped: soffice not installed")
        sys.exit(77)
    path = os.path.join(work, "a.xls")
    write(path, "--hide", "1", "--comment", "Опыт 7", "--comment", "second")
    out = os.path.join(work, "csv")
    profile = "file://" + os.path.join(work, "lo-profile")
    filt = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"
    r = subprocess.run([soffice, f"-env:UserInstallation={profile}", "--headless", "--norestore", "--convert-to",
                        filt, "--outdir", out, path], capture_output=True, text=True, timeout=240)
    check("soffice converted the workbook", r.returncode == 0, r.stderr.strip())
    converted = [n for n in os.listdir(out)] if os.path.isdir(out) else []
    check("one sheet", len(converted) == 1, converted)
    if len(converted) != 1:
        return
    with open(os.path.join(out, converted[0]), encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    check("comment rows", [r_[0] for r_ in rows[:2]] == ["Опыт 7", "second"], rows[:2])
    check("labels of X and the visible curves", rows[2] == ["x", "U0", "U2"], rows[2])
    check("units", rows[3] == ["s", "mV", "mV"], rows[3])
    values = rows[4:]
    check("one row per point", len(values) == POINTS, len(values))
    wrong = [(i, row) for i, row in enumerate(values)
             if [float(c) for c in row] != [0.5 * i, sample(0, i), sample(2, i)]]
    check("the values of every row", not wrong, str(wrong[:3]))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "files"
    with tempfile.TemporaryDirectory(prefix="graph-exports-", dir=os.environ.get("VARNIK_SANDBOX")) as work:
        {"files": files, "libreoffice": libreoffice}[mode](work)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
