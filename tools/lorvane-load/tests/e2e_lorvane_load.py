#!/usr/bin/env python3
"""lorvane-load against outside readers and against the files the suite
writes itself.

- pandas writes .dtu tables (to_csv with a tab after a title, names and
  units lines; LF and CR LF; numeric and date X; missing values as
  "No_data"); lorvane-load --json must give pandas.read_csv's values at
  float32 precision, the names, the units and the date texts.
- A CP1251 .anp (written through codecs) with int16, int32 and float32 .ana
  files (numpy tofile) must give numpy's code * scale + dc in float32 (floats
  as stored) and the Cyrillic header decoded.
- graphfile's .dtu and .dtx (numeric, explicit and date X, no-data samples,
  under the C and a comma LC_NUMERIC), an oscilloscope record written by the
  oscilloscope's own writer, and scrivel-cli's signal pairs are read back and
  compared with the cells of the files as python reads them.
Exit 77 (skip) without pandas."""
import codecs
import csv
import io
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
TESTS = os.environ.get("VARNIK_TESTS", os.path.join(os.path.dirname(BIN), "tests"))
LOAD = os.path.join(BIN, "lorvane-load")
work = tempfile.mkdtemp(prefix="lv", dir=os.environ.get("VARNIK_SANDBOX", "/tmp"))
base_env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LANG", "LANGUAGE", "LC_NUMERIC")}
# The Russian interface: the viewer's own texts (units, labels) as the cases name them.
base_env["LANG"] = "ru_RU.UTF-8"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def load(path, env=None):
    p = subprocess.run([LOAD, path, "--json"], env=env or base_env, capture_output=True)
    if p.returncode != 0:
        raise SystemExit(f"lorvane-load {path} gave {p.returncode}: {p.stderr.decode()}")
    return json.loads(p.stdout)


def f32(v):
    return None if v is None or (isinstance(v, float) and math.isnan(v)) else float(np.float32(v))


def same_column(got, want, what):
    check(len(got) == len(want), f"{what}: {len(got)} values, {len(want)} expected")
    for i, (g, w) in enumerate(zip(got, want)):
        w = f32(w)
        if (g is None) != (w is None) or (g is not None and g != w):
            check(False, f"{what}[{i}]: {g} != {w}")
            return


# ---- pandas tables
rng = np.random.default_rng(7)
for dates in (False, True):
    for ending in ("\n", "\r\n"):
        n = 500
        frame = pd.DataFrame({
            "X": np.arange(n) * 0.5,
            "U1": rng.normal(size=n).astype(np.float32),
            "U2": (rng.normal(size=n) * 1e4).astype(np.float32),
            "U3": rng.integers(-1000, 1000, size=n).astype(np.float64),
        })
        frame.loc[frame.index % 37 == 5, "U2"] = np.nan
        if dates:
            stamps = pd.date_range("2023-03-26 00:30:00", periods=n, freq="7s")
            frame["X"] = stamps.strftime("%Y/%m/%d %H:%M:%S")
        path = os.path.join(work, f"pandas_{int(dates)}_{len(ending)}.dtu")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write("Таблица pandas" + ending)
            f.write("\t".join(["Время" if dates else "X", "U1", "U2", "U3"]) + ending)
            f.write("\t".join(["с", "В", "мВ", "А"]) + ending)
            frame.to_csv(f, sep="\t", header=False, index=False, na_rep="No_data", lineterminator=ending)
        back = pd.read_csv(path, sep="\t", skiprows=3, header=None, na_values=["No_data"], engine="c")
        for zone in ("UTC", "Europe/Moscow"):
            env = dict(base_env, TZ=zone)
            got = load(path, env)
            what = f"pandas dates={dates} ending={ending!r} TZ={zone}"
            check(got["textLines"] == ["Таблица pandas"], f"{what}: text lines {got['textLines']}")
            if dates:
                check(got["xKind"] == 0, f"{what}: X kind {got['xKind']}")
                check(got["xName"] == "Время" and got["xUnit"] == "с", f"{what}: X {got['xName']} {got['xUnit']}")
                check(got["columnNames"] == ["U1", "U2", "U3"], f"{what}: names {got['columnNames']}")
                check([t[:19] for t in got["dateTexts"]] == list(back[0]), f"{what}: date texts")
                columns = got["columns"]
                wanted = [back[c] for c in (1, 2, 3)]
            else:
                check(got["xKind"] == 1, f"{what}: X kind {got['xKind']}")
                check(got["columnNames"] == ["X", "U1", "U2", "U3"], f"{what}: names {got['columnNames']}")
                check(got["columnUnits"] == ["с", "В", "мВ", "А"], f"{what}: units {got['columnUnits']}")
                columns = got["columns"]
                wanted = [back[c] for c in (0, 1, 2, 3)]
            for k, (g, w) in enumerate(zip(columns, wanted)):
                same_column(g, list(w), f"{what} column {k}")

# ---- CP1251 .anp with numpy sample files
codes16 = (np.arange(-300, 300, 7)).astype("<i2")
codes32 = (np.arange(-5, 5) * 100003).astype("<i4")
floats = (np.linspace(-2, 2, 41)).astype("<f4")
cases = [("x1", codes16, "0.5", "2", "1", "1", "0,25"), ("i2", codes32, "0.001", "1", "2", "1", "0"),
         ("f2", floats, "3", "1", "1", "1", "5"), ("x1", codes16, "1", "1", "1", "1", "0")]
for k, (fmt, data, absvolt, gain, sense, ampl, dc) in enumerate(cases):
    stem = os.path.join(work, f"signal{k}")
    data.tofile(stem + ".ana")
    with codecs.open(stem + ".anp", "w", "cp1251") as f:
        f.write("Канал давления\r\nCOMMENT\r\nGAIN " + gain + "\r\nABSVOLT " + absvolt + "\r\nFRQ 100\r\n"
                "FORMAT " + fmt + "\r\nSTART 10:20:30\r\nDATE 05-06-2021\r\nCONVERT кПа\r\nSENSE " + sense +
                "\r\nAMPL " + ampl + "\r\nDC " + dc + "\r\n")
    got = load(stem + ".anp")
    what = f"anp {fmt} case {k}"
    check(got["signalTextEncoding"] == "cp1251", f"{what}: encoding {got['signalTextEncoding']}")
    check(got["columnNames"][1] == "Канал давления", f"{what}: name {got['columnNames']}")
    check(got["columnUnits"] == ["с", "кПа"], f"{what}: units {got['columnUnits']}")
    scale = float(np.float32(np.float32(absvolt) / np.float32(gain) / np.float32(sense) / np.float32(ampl)))
    offset = float(dc.replace(",", "."))
    if fmt == "f2":
        want = data.astype(np.float32)
    elif offset == 0 and abs(scale - 1) <= 5e-4 * abs(scale + 1):
        want = data.astype(np.float32)
    else:
        want = (data.astype(np.float64) * scale + offset).astype(np.float32)
    same_column(got["columns"][1], [float(v) for v in want], what)
    check(got["columns"][0] == [i * (1.0 / 100) for i in range(len(data))], f"{what} axis")

# ---- graphfile's own files
for numeric in ("C", "ru_RU.UTF-8"):
    env = dict(base_env, LC_NUMERIC=numeric)
    for layout, ext in (("text", "dtu"), ("dtx", "dtx")):
        for xmode in ("uniform", "array", "time"):
            path = os.path.join(work, f"gf_{xmode}_{numeric[:2]}.{ext}")
            p = subprocess.run([os.path.join(BIN, "graphfile"), "write", layout, path, "--x", xmode,
                                "--points", "40", "--graphs", "3", "--nodata"], env=env, capture_output=True)
            if p.returncode != 0:
                raise SystemExit(f"graphfile gave {p.returncode}: {p.stderr.decode()}")
            got = load(path, env)
            what = f"graphfile {layout} {xmode} {numeric}"
            text = open(path, encoding="utf-8-sig").read()
            if ext == "dtx":
                check(got["hasGraphSettings"] == 1, f"{what}: no settings")
                text = text.split("</Config>\n", 1)[1]
            rows = [r for r in csv.reader(io.StringIO(text), delimiter="\t")]
            data = [r for r in rows if r and (r[0][:1].isdigit() or r[0][:1] == "-")]
            names = [r for r in rows if r and not (r[0][:1].isdigit() or r[0][:1] == "-")]

            def cell(s):
                s = s.strip().replace(",", ".")
                return None if s in ("No data", "No_data") else float(s)

            width = len(got["columns"])
            first = 1 if xmode == "time" else 0
            for c in range(width):
                want = [cell(r[c + first]) for r in data if len(r) > c + first and r[c + first] != ""]
                same_column(got["columns"][c], want, f"{what} column {c}")
            if xmode == "time":
                check(got["xKind"] == 0, f"{what}: X kind {got['xKind']}")
                texts = [t.replace(".", ",") if numeric.startswith("ru") else t for t in got["dateTexts"]]
                check(texts == [r[0] for r in data], f"{what}: dates {texts[:2]} {[r[0] for r in data][:2]}")
            wanted_names = [n for n in names[-2][first:] if n]
            check(got["columnNames"] == wanted_names, f"{what}: names {got['columnNames']} {wanted_names}")
            check(all(u == "mV" for u in got["columnUnits"][first == 0:]), f"{what}: units {got['columnUnits']}")

# ---- an oscilloscope record
probe = os.path.join(TESTS, "osc_record_probe")
if os.path.exists(probe):
    path = os.path.join(work, "osc_signal_1.dtu")
    subprocess.run([probe, path, "50"], env=dict(base_env, LANG="ru_RU.UTF-8"), check=True)
    got = load(path)
    with open(path, "rb") as f:
        check(f.read(3) == b"\xef\xbb\xbf", "oscilloscope record: no byte-order mark")
    check(len(got["textLines"]) == 3 and got["textLines"][0] == "Временная реализация сигнала",
          f"oscilloscope record: text lines {got['textLines']}")
    check(got["columnNames"] == ["Время", "Канал1", "Канал2"], f"oscilloscope record: names {got['columnNames']}")
    check(got["columnUnits"] == ["мкc", "мВ", "мВ"], f"oscilloscope record: units {got['columnUnits']}")
    same_column(got["columns"][0], [i * 0.002 / 50 * 1e6 for i in range(50)], "oscilloscope record time")
    same_column(got["columns"][1], [(0.5 * i - 3) * 1000 for i in range(50)], "oscilloscope record channel 1")
    same_column(got["columns"][2], [(100 - i) * 1000 for i in range(50)], "oscilloscope record channel 2")
else:
    check(False, f"{probe} is missing")

# ---- scrivel-cli's signal pairs
raw = os.path.join(work, "raw.f32")
samples = (np.sin(np.arange(300) / 10) * 3).astype("<f4")
samples.tofile(raw)
folder = os.path.join(work, "scrivel")
subprocess.run([os.path.join(BIN, "scrivel-cli"), "ana", folder, "--raw", raw, "--frequency", "250",
                "--name", "Датчик", "--unit", "мВ", "--start", "1700000000.25"], env=base_env, check=True,
               capture_output=True)
pairs = sorted(f for f in os.listdir(folder) if f.endswith(".anp"))
check(len(pairs) == 1, f"scrivel pairs {pairs}")
for name in pairs:
    got = load(os.path.join(folder, name))
    what = f"scrivel {name}"
    same_column(got["columns"][1], [float(v) for v in samples], what)
    check(got["columnNames"][1] == "Датчик", f"{what}: name {got['columnNames']}")
    check(got["fileSignal"]["frequency"] == 250, f"{what}: frequency {got['fileSignal']['frequency']}")
    check(got["fileSignal"]["startMicroseconds"] == 250000, f"{what}: {got['fileSignal']['startMicroseconds']}")

# ---- what the tool is refused
for args, status in (([os.path.join(work, "missing.dtu")], 1), ([], 2), (["--json"], 2),
                     ([os.path.join(work, "raw.f32")], 2), ([raw, "--summary", "x"], 2)):
    p = subprocess.run([LOAD, *args], env=base_env, capture_output=True)
    check(p.returncode == status, f"lorvane-load {args} gave {p.returncode}, not {status}")

# ---- the examples shipped with the viewer
examples = os.path.join(os.environ["VARNIK_SOURCE"], "viewer", "examples")
for name in sorted(os.listdir(examples)):
    if name.endswith((".dtu", ".dtx", ".dtn", ".anp")):
        got = load(os.path.join(examples, name))
        check(got["dataReady"] == 1 and got["columns"] and all(got["columns"]), f"example {name} loads empty")
        check(not got["notices"], f"example {name}: {got['notices']}")

if failures:
    print(f"{len(failures)} failures", file=sys.stderr)
    sys.exit(1)
print("lorvane-load: every file read as written")
