#!/usr/bin/env python3
"""Outside readers against the files of the data writer library.

numpy reads our .ana, iconv our .anp, python's csv module our CSV, segyio our
SEG-Y files; our sgy2ana reads a file that segyio wrote; our resampling is
compared with scipy's natural cubic spline. Exits 77 (skipped) when one of
numpy, scipy or segyio is not installed.
"""
import csv
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
    import segyio
    from scipy.interpolate import CubicSpline
except ImportError as e:
    print(f"skipped: {e}")
    sys.exit(77)

BIN = os.environ["VARNIK_BIN"]
SRC = os.path.join(os.environ["VARNIK_SOURCE"], "helpers", "scrivel", "tests", "data")
CLI = os.path.join(BIN, "scrivel-cli")
ENV = dict(os.environ, TZ="MSK-3")
failures = []
passes = []


def cli(*args):
    r = subprocess.run([CLI, *map(str, args)], env=ENV, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"scrivel-cli {' '.join(map(str, args))}: {r.stderr.strip()}")


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + (f": {detail}" if detail and not condition else ""))
    (passes if condition else failures).append(name)


def sine(k, n, amplitude=1.0):
    return (amplitude * np.sin(2 * np.pi * (k + 1) * np.arange(n) / n)).astype(np.float32)


def ibm_close(a, b):
    # IBM floats keep at least 21 bits: truncation is below 2^-20 relative.
    a, b = np.asarray(a, np.float64), np.asarray(b, np.float64)
    return np.all(np.abs(a - b) <= np.abs(b) * 2.0**-20 + 1e-30)


def signal_pair(work):
    d = os.path.join(work, "pairs")
    cli("ana", d, "--name", "Канал 1", "--group", "Группа", "--unit", "мВ",
        "--id", "{12345678-ABCD-EF01-2345-6789ABCD3412}", "--frequency", 1000, "--absvolt", 2.5,
        "--sense", 2, "--maxlevel", 10, "--refer", 0.5, "--dc", -0.25, "--type-adc", 3, "--number-adc", 7,
        "--channel", 2, "--start", "1710486489.123456789", "--samples", 500, "--channels", 1)
    samples = np.fromfile(os.path.join(d, "sig0001.ana"), "<f4")
    check("numpy reads the .ana", samples.shape == (500,) and np.array_equal(samples, sine(0, 500)))
    text = subprocess.run(["iconv", "-f", "CP1251", "-t", "UTF-8", os.path.join(d, "sig0001.anp")],
                          capture_output=True, check=True).stdout.decode("utf-8")
    expected = open(os.path.join(SRC, "golden_anp.txt"), encoding="utf-8").read()
    check("iconv of the .anp gives the 20 lines, CR LF", text == expected.replace("\n", "\r\n"))


# The results viewer's reading of a parameter file: line 1 is free text; every
# further line is a keyword and its value; numbers in the classic notation;
# START and DATE give the start as local time, the fraction of START its
# microseconds; the sample count comes from the .ana size (FORMAT f2: 4 bytes).
VIEWER_TEXT = {"DATE", "START", "CONVERT", "FORMAT", "CHANNEL", "ID"}
VIEWER_NUMBER = {"ABSVOLT", "GAIN", "SENSE", "AMPL", "FRH", "MAXLEVEL", "REFER", "AFCH", "FRQ", "DC", "AVERTIME"}
VIEWER_SKIPPED = {"COMMENT", "TMI", "FRL"}


def viewer_read(anp_path):
    raw = open(anp_path, "rb").read()
    assert raw.endswith(b"\r\n") and raw.count(b"\n") == raw.count(b"\r\n"), "lines end with CR LF"
    lines = raw.decode("cp1251").split("\r\n")[:-1]
    record = {"header": lines[0]}
    for line in lines[1:]:
        word, _, rest = line.partition(" ")
        assert word in VIEWER_TEXT | VIEWER_NUMBER | VIEWER_SKIPPED, f"unknown keyword line {line!r}"
        if word in VIEWER_TEXT:
            record[word] = rest.lstrip(" ")
        elif word in VIEWER_NUMBER:
            record[word] = float(rest.strip(" "))  # the whole value must be a classic number
    date, start = record["DATE"], record["START"]
    assert len(date) > 9 and len(start) > 7, "DATE and START are read, not the fixed 2000-02-02"
    day, month, year = (int(p) for p in re.findall(r"\d+", date))
    clock, _, fraction = start.partition(".")
    hours, minutes, seconds = (int(p) for p in re.findall(r"\d+", clock))
    record["startTime"] = int(time.mktime((year, month, day, hours, minutes, seconds, 0, 0, -1)))
    record["startMicroseconds"] = int(fraction.ljust(6, "0")[:6]) if fraction else 0
    ana = anp_path[: anp_path.rindex(".anp")] + ".ana"
    record["duration"] = (os.path.getsize(ana) // 4) / record["FRQ"]
    return record


def viewer_reads_our_pairs(work):
    os.environ["TZ"] = "MSK-3"
    time.tzset()
    r = viewer_read(os.path.join(work, "pairs", "sig0001.anp"))
    check("viewer: first line is the name", r["header"] == "Канал 1", r["header"])
    check("viewer: numbers", (r["FRQ"], r["ABSVOLT"], r["FRH"], r["MAXLEVEL"], r["SENSE"], r["REFER"], r["DC"])
          == (1000.0, 5.0, 500.0, 10.0, 2.0, 0.5, -0.25), r)
    check("viewer: start time and microseconds", (r["startTime"], r["startMicroseconds"]) == (1710486489, 123000),
          (r["startTime"], r["startMicroseconds"]))
    check("viewer: format, unit, channel and id", (r["FORMAT"], r["CONVERT"], r["ID"]) == (
        "f2", "мВ", "{12345678-ABCD-EF01-2345-6789ABCD3412}") and r["CHANNEL"].startswith("2\tTypeAdc 3\t"), r)
    check("viewer: duration from the .ana", r["duration"] == 0.5, r["duration"])
    t = viewer_read(os.path.join(work, "theirs", "sig0002.anp"))
    check("viewer: a pair from sgy2ana", t["header"] == "Channel 2" and t["FRQ"] == 250.0
          and abs(t["duration"] - 1.2) < 1e-9 and t["CONVERT"] == "", t)


def csv_table(work):
    path = os.path.join(work, "t.csv")
    cli("csv", path, "--channels", 3, "--samples", 50, "--frequency", 10, "--name", "Канал",
        "--start", 1710486000, "--amplitude", 2.5)
    with open(path, "rb") as f:
        raw = f.read()
    check("CSV starts with the byte-order mark", raw.startswith(b"\xef\xbb\xbf"))
    check("CSV lines end with CR LF", raw.count(b"\r\n") == 51 and raw.count(b"\n") == 51)
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f, delimiter=";"))
    check("CSV header", rows[0] == ["Time", "Канал 1", "Канал 2", "Канал 3", ""], rows[0])
    check("CSV first time", rows[1][0] == "15-03-2024 10:00:00", rows[1][0])
    check("CSV time after 49 steps of 0.1 s rounds to 10:00:05", rows[50][0] == "15-03-2024 10:00:05", rows[50][0])
    values = np.array([[float(v) for v in r[1:4]] for r in rows[1:]])
    want = np.stack([sine(k, 50, 2.5) for k in range(3)], axis=1).astype(np.float64)
    check("CSV values are %f of the samples", np.all(np.abs(values - want) <= 5e-7), np.max(np.abs(values - want)))


def segy_files(work):
    path = os.path.join(work, "ours.sgy")
    cli("sgy", path, "--channels", 4, "--samples", 1000, "--frequency", 500, "--amplitude", 1000)
    with segyio.open(path, ignore_geometry=True) as f:
        check("segyio: interval", segyio.tools.dt(f) == 2000.0, segyio.tools.dt(f))
        check("segyio: samples per trace", len(f.samples) == 1000)
        check("segyio: format IBM", f.bin[segyio.BinField.Format] == 1)
        check("segyio: trace count", f.tracecount == 4)
        ok = all(ibm_close(f.trace[k], sine(k, 1000, 1000)) for k in range(4))
        check("segyio: values within IBM truncation", ok)
        check("segyio: trace numbers", [f.header[k][segyio.TraceField.TRACE_SEQUENCE_LINE] for k in range(4)]
              == [1, 2, 3, 4])

    # A file segyio wrote, read back by our sgy2ana.
    theirs = os.path.join(work, "theirs.sgy")
    spec = segyio.spec()
    spec.format, spec.samples, spec.tracecount = 1, list(range(300)), 3
    data = np.stack([np.linspace(-5, 5, 300, dtype=np.float32) * (k + 1) for k in range(3)])
    with segyio.create(theirs, spec) as f:
        f.bin.update({segyio.BinField.Interval: 4000, segyio.BinField.Samples: 300})
        for k in range(3):
            f.header[k] = {segyio.TraceField.TRACE_SAMPLE_COUNT: 300, segyio.TraceField.TRACE_SAMPLE_INTERVAL: 4000}
            f.trace[k] = data[k]
    cli("sgy2ana", theirs)
    ok = all(ibm_close(np.fromfile(os.path.join(work, "theirs", f"sig{k + 1:04d}.ana"), "<f4"), data[k])
             for k in range(3))
    check("sgy2ana reads a segyio file", ok)
    anp = open(os.path.join(work, "theirs", "sig0003.anp"), encoding="cp1251", newline="").read()
    check("sgy2ana .anp frequency", "FRQ  250.000000\r\n" in anp)

    # Merge, average and cut, looked at by segyio.
    merged = os.path.join(work, "merged.sgy")
    cli("merge", merged, path, path)
    with segyio.open(merged, ignore_geometry=True) as f:
        check("merge: 8 traces", f.tracecount == 8)
        check("merge: field records", [f.header[k][segyio.TraceField.FieldRecord] for k in range(8)]
              == [1, 1, 1, 1, 2, 2, 2, 2])
    averaged = os.path.join(work, "mean.sgy")
    cli("average", averaged, path, merged.replace("merged", "ours"))
    with segyio.open(averaged, ignore_geometry=True) as f:
        check("average of a file with itself", all(ibm_close(f.trace[k], sine(k, 1000, 1000)) for k in range(4)))
    cli("cut", path, 0.5)
    with segyio.open(path, ignore_geometry=True) as f:
        check("cut to 0.5 s: 250 samples", len(f.samples) == 250 and len(f.trace[0]) == 250)


def resampling(work):
    path = os.path.join(work, "smooth.sgy")
    raw = []
    rng = np.random.default_rng(7)
    n = 400
    for k in range(3):
        t = np.arange(n) / n
        y = (np.sin(2 * np.pi * (k + 2) * t) + 0.3 * np.cos(2 * np.pi * 7 * t) + 0.01 * rng.standard_normal(n))
        y = y.astype(np.float32)
        p = os.path.join(work, f"raw{k}.f32")
        y.tofile(p)
        raw += ["--raw", p]
    cli("sgy", path, "--frequency", 1000, *raw)
    with segyio.open(path, ignore_geometry=True) as f:
        before = [np.array(f.trace[k], dtype=np.float32) for k in range(3)]
    cli("resample", path, 1600)  # 625 µs: 640 samples over the same 0.4 s
    with segyio.open(path, ignore_geometry=True) as f:
        check("resample: interval", segyio.tools.dt(f) == 625.0)
        check("resample: samples", len(f.samples) == 640)
        after = [np.array(f.trace[k], dtype=np.float64) for k in range(3)]
    g, d, m = 1000, n, 640
    h = np.float32(np.float32(1e6) / np.float32(g)) * np.float32(d)
    x_old = (np.arange(d, dtype=np.float32) * h / np.float32(d)).astype(np.float64)
    x_new = (np.arange(m, dtype=np.float32) * h / np.float32(m)).astype(np.float64)
    worst = 0.0
    for k in range(3):
        want = CubicSpline(x_old, before[k].astype(np.float64), bc_type="natural")(x_new)
        worst = max(worst, float(np.max(np.abs(after[k] - want))))
    check("resample agrees with scipy's natural spline", worst < 2e-4, worst)


def main():
    with tempfile.TemporaryDirectory() as work:
        for step in (signal_pair, csv_table, segy_files, viewer_reads_our_pairs, resampling):
            try:
                step(work)
            except Exception as e:  # a step that breaks is a failure, the others still run
                check(step.__name__, False, repr(e))
    print(f"{len(passes)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
