#!/usr/bin/env python3
"""lorvane-convert against outside tools.

- A float32 signal pair written by numpy: `lorvane-convert a.anp b.anp`
  gives a b.ana that cmp finds equal to a.ana, and the companion .xml.
- A .dtu with Cyrillic names and units -> .dtx -> lorvane-load --json keeps
  the names, the units and the values; the XML part of the .dtx (up to
  "</Config>") passes xmllint.
- pandas reads a saved .dtu (sep="\\t", the header lines skipped) and equals
  the source at "%g" precision; xlrd reads the .xls, pandas the .csv.
- A date .dtu converted under TZ=UTC and TZ=Asia/Vladivostok keeps its
  date texts and values.
- A spectrogram is refused (2), a missing input fails (1), a target that
  cannot be written fails (1) and leaves the old file and no temporary file.
Exit 77 (skip) without numpy and pandas."""
import json
import math
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import pandas as pd
except ImportError as e:
    print(f"needs numpy and pandas: {e}", file=sys.stderr)
    sys.exit(77)

BIN = os.environ["VARNIK_BIN"]
CONVERT = os.path.join(BIN, "lorvane-convert")
LOAD = os.path.join(BIN, "lorvane-load")
work = tempfile.mkdtemp(prefix="lvc", dir=os.environ.get("VARNIK_SANDBOX", "/tmp"))
env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LANG", "LANGUAGE", "LC_NUMERIC")}
env["LANG"] = "ru_RU.UTF-8"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def path(name):
    return os.path.join(work, name)


def convert(src, dst, zone=None):
    e = dict(env)
    if zone:
        e["TZ"] = zone
    return subprocess.run([CONVERT, src, dst], env=e, capture_output=True)


def load(p):
    r = subprocess.run([LOAD, p, "--json"], env=env, capture_output=True)
    if r.returncode != 0:
        raise SystemExit(f"lorvane-load {p} gave {r.returncode}: {r.stderr.decode()}")
    return json.loads(r.stdout)


def write_text(name, text, crlf=True):
    with open(path(name), "wb") as f:
        f.write(text.replace("\n", "\r\n" if crlf else "\n").encode("utf-8"))
    return path(name)


# --- the signal pair --------------------------------------------------------------
samples = (np.sin(np.arange(50000, dtype=np.float64) * 0.01) * 3.5).astype("<f4")
samples.tofile(path("a.ana"))
with open(path("a.anp"), "wb") as f:
    f.write("Канал 1\r\nFRQ 1000\r\nFORMAT f2\r\nCONVERT В\r\n".encode("utf-8"))
with open(path("a.xml"), "wb") as f:
    f.write(b"<?xml version=\"1.0\"?>\n<grid a=\"1\"/>\n")
r = convert(path("a.anp"), path("b.anp"))
check(r.returncode == 0, f"a.anp -> b.anp exits 0 ({r.returncode}: {r.stderr.decode()})")
check(subprocess.run(["cmp", path("a.ana"), path("b.ana")]).returncode == 0, "cmp a.ana b.ana")
check(open(path("b.xml"), "rb").read() == open(path("a.xml"), "rb").read(), "the companion .xml copied")
b = load(path("b.anp"))
check("Канал 1" in json.dumps(b, ensure_ascii=False), "b.anp keeps the signal's name")
# Saved under its own name, nothing is lost.
r = convert(path("b.anp"), path("b.anp"))
check(r.returncode == 0, "b.anp -> b.anp exits 0")
check(subprocess.run(["cmp", path("a.ana"), path("b.ana")]).returncode == 0, "b.ana whole after saving over it")
check(open(path("b.xml"), "rb").read() == open(path("a.xml"), "rb").read(), "b.xml whole after saving over it")

# --- .dtu -> .dtx -> lorvane-load -----------------------------------------------
rows = 300
x = np.arange(rows) * 0.25
u = np.cos(x) * 12.5
i = np.round(np.sin(x * 3) * 1000) / 7
table = "Испытание №3\nВремя\tНапряжение\tТок\nс\tВ\tмА\n" + "".join(
    f"{a:.7g}\t{b:.7g}\t{c:.7g}\n" for a, b, c in zip(x, u, i))
src = write_text("src.dtu", table)
first = load(src)
r = convert(src, path("out.dtx"))
check(r.returncode == 0, f"src.dtu -> out.dtx exits 0 ({r.stderr.decode()})")
dtx = load(path("out.dtx"))
for key in ("columnNames", "columnUnits", "textLines"):
    check(dtx.get(key) == first.get(key), f".dtx keeps {key}: {dtx.get(key)}")


def at_g(values):
    return [float(np.float32(float("%g" % v))) for v in values]


check([at_g(c) for c in first["columns"]] == [[float(np.float32(v)) for v in c] for c in dtx["columns"]],
      ".dtx keeps the values at %g")
xml = subprocess.run(["sed", r"/<\/Config>/q", path("out.dtx")], capture_output=True).stdout
lint = subprocess.run(["xmllint", "--noout", "-"], input=xml, capture_output=True)
check(lint.returncode == 0 and xml.rstrip().endswith(b"</Config>"),
      f"xmllint accepts the XML part: {lint.stderr.decode()}")

# --- pandas reads a saved .dtu ----------------------------------------------------
r = convert(path("out.dtx"), path("out.dtu"))
check(r.returncode == 0, "out.dtx -> out.dtu exits 0")
frame = pd.read_csv(path("out.dtu"), sep="\t", skiprows=3, header=None, encoding="utf-8-sig")
source = pd.read_csv(src, sep="\t", skiprows=3, header=None)
check(frame.shape == source.shape, f"pandas shape {frame.shape} is the source's {source.shape}")
if frame.shape == source.shape:
    # The document holds float32 values; "%g" keeps six significant digits.
    want = np.vectorize(lambda v: float("%g" % float(np.float32(v))))(source.to_numpy())
    check(np.array_equal(frame.to_numpy(), want), "pandas reads the source's values at %g")
head = open(path("out.dtu"), encoding="utf-8-sig", newline="").read().split("\n")[:3]
check(head == ["Испытание №3\r", "Время\tНапряжение\tТок\r", "с\tВ\tмА\r"], f".dtu header lines {head}")

# --- .csv and .xls ---------------------------------------------------------------
r = convert(src, path("out.csv"))
check(r.returncode == 0, "src.dtu -> out.csv exits 0")
csv = pd.read_csv(path("out.csv"), sep=";", encoding="utf-8-sig")
check(len(csv) == rows, f"the .csv holds every row ({len(csv)})")
check(any("Напряжение" in c for c in csv.columns), f".csv names its columns: {list(csv.columns)}")
r = convert(src, path("out.xls"))
check(r.returncode == 0, "src.dtu -> out.xls exits 0")
try:
    import xlrd
    sheet = xlrd.open_workbook(path("out.xls")).sheet_by_index(0)
    labels = [sheet.cell_value(1, c) for c in range(3)]
    check(labels == ["Время", "Напряжение", "Ток"], f".xls labels {labels}")
    check(sheet.nrows == 1 + 2 + rows, f".xls rows {sheet.nrows}")
    value = sheet.cell_value(3 + 10, 1)
    check(abs(value - u[10]) <= 1e-6 * abs(u[10]), f".xls value {value} is {u[10]}")
except ImportError:
    print("no xlrd: the .xls is not read back", file=sys.stderr)

# --- dates in two zones ----------------------------------------------------------
dates = ["2024/03/31 01:59:59", "2024/10/27 02:30:00", "2025/01/01 00:00:00", "1969/07/20 20:17:40"]
date_src = write_text("dates.dtu", "Журнал\n\tT\tP\n\tK\tPa\n" + "".join(
    f"{d}\t{k * 1.5:.6f}\t{k * 2:.6f}\n" for k, d in enumerate(dates)))
for zone in ("UTC", "Asia/Vladivostok"):
    out = path(f"dates-{zone.replace('/', '_')}.dtu")
    r = convert(date_src, out, zone)
    check(r.returncode == 0, f"dates under {zone} exit 0")
    lines = open(out, encoding="utf-8-sig", newline="").read().split("\r\n")
    check(lines[3:3 + len(dates)] == [f"{d}\t{k * 1.5:.6f}\t{k * 2:.6f}" for k, d in enumerate(dates)],
          f"date rows under {zone}: {lines[3:3 + len(dates)]}")

# --- refusals and failures -------------------------------------------------------
gru = write_text("s.gru", "spectrogram")
r = convert(gru, path("s.dtu"))
check(r.returncode == 2 and not os.path.exists(path("s.dtu")), f"a spectrogram is refused ({r.returncode})")
r = convert(path("missing.dtu"), path("m.dtu"))
check(r.returncode == 1, f"a missing input fails ({r.returncode})")
r = convert(path("x.DTU"), path("m.dtu"))
check(r.returncode == 1, "a missing x.DTU fails")
write_text("x.DTU", "a\tb\nc\td\n1\t2\n")
r = convert(path("x.DTU"), path("m.dtu"))
check(r.returncode == 2, f"x.DTU is no kind the viewer reads ({r.returncode})")
os.mkdir(path("folder.dtu"))
r = convert(src, path("folder.dtu"))
check(r.returncode == 1 and "Не удалось открыть файл" in r.stderr.decode(),
      f"a folder as the target fails with the message: {r.stderr.decode()}")
r = convert(src, path("no/such/folder/out.dtu"))
check(r.returncode == 1, "a target in a missing folder fails")
r = subprocess.run([CONVERT, src], env=env, capture_output=True)
check(r.returncode == 2, "a wrong call exits 2")
leftovers = [n for n in os.listdir(work) if n.startswith(".") or "tmp" in n.lower()]
check(not leftovers, f"no temporary files left: {leftovers}")

print(f"{len(failures) == 0 and 'all' or len(failures)} checks failed" if failures else "lorvane-convert e2e: ok")
sys.exit(1 if failures else 0)
