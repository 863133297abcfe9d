#!/usr/bin/env python3
"""The spectrogram's files against outside tools: SEG-Y files written by
segyio (formats 1, 2, 3 and 5, 40,000 samples per trace, interval 0, a cut
last trace, a file one byte short) imported by cindral-file and compared with
segyio's own reading; the head of a written .grx checked by xmllint; and
.gru/.grx round trips through the tool."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import segyio

TOOL = os.path.join(os.environ["VARNIK_BIN"], "cindral-file")
work = tempfile.mkdtemp(dir=os.environ.get("VARNIK_SANDBOX"))
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(*args):
    return subprocess.run([TOOL] + list(args), capture_output=True, text=True, timeout=120)


def load(path):
    rows = path + ".rows"
    res = run("load", path, "--rows", rows)
    if res.returncode != 0:
        return res, None, None
    info = json.loads(res.stdout)
    image = np.fromfile(rows, dtype="<f4").reshape(info["number"], info["size"])
    return res, info, image


def make_segy(path, fmt, samples, traces, interval=1000):
    spec = segyio.spec()
    spec.format = fmt
    spec.samples = list(range(samples))
    spec.tracecount = traces
    rng = np.random.default_rng(fmt * 1000 + samples)
    with segyio.create(path, spec) as f:
        for t in range(traces):
            if fmt in (2, 3):
                data = rng.integers(-30000, 30000, samples).astype(np.int32 if fmt == 2 else np.int16)
            else:
                data = (rng.standard_normal(samples) * 1000).astype(np.float32)
            f.trace[t] = data
        f.bin.update({segyio.BinField.Interval: interval})


def segyio_traces(path):
    with segyio.open(path, ignore_geometry=True) as f:
        return np.array([f.trace.raw[t] for t in range(f.tracecount)], dtype=np.float32)


# ---- SEG-Y -------------------------------------------------------------------------
for fmt in (1, 2, 3, 5):
    path = os.path.join(work, "f%d.sgy" % fmt)
    make_segy(path, fmt, 50, 6, 2000)
    res, info, image = load(path)
    check(res.returncode == 0, "format %d imports (%s)" % (fmt, res.stderr))
    if info is None:
        continue
    traces = segyio_traces(path)
    check(info["size"] == 7 and info["number"] == 50, "format %d sizes %d x %d" % (fmt, info["size"], info["number"]))
    # Sample i of trace t is image row i, point t + 1.
    check(np.array_equal(image[:, 1:].T, traces), "format %d values equal segyio's" % fmt)
    check(abs(info["properties"]["DeltaT"] - 0.002) < 1e-12, "format %d DeltaT" % fmt)

# segyio keeps the samples per trace as a signed 16-bit number, so it can
# neither write nor read 40,000: that file is made and read with numpy.
path = os.path.join(work, "long.sgy")
header = bytearray(3600)
header[3216:3218] = (250).to_bytes(2, "big")
header[3220:3222] = (40000).to_bytes(2, "big")
header[3224:3226] = (3).to_bytes(2, "big")
long_traces = np.random.default_rng(7).integers(-32768, 32767, (2, 40000)).astype(">i2")
with open(path, "wb") as f:
    f.write(header)
    for t in long_traces:
        f.write(bytes(240))
        f.write(t.tobytes())
res, info, image = load(path)
check(res.returncode == 0 and info["number"] == 32768 and info["size"] == 3, "40,000 samples become 32,768 rows")
if info:
    check(np.array_equal(image[:, 1:].T, long_traces[:, :32768].astype(np.float32)),
          "40,000 samples: the rows kept equal the file's")

path = os.path.join(work, "interval0.sgy")
make_segy(path, 5, 10, 2, 0)
res = run("load", path)
check(res.returncode == 1 and "(-1)" in res.stderr, "interval 0 answers -1: " + res.stderr)

full = os.path.join(work, "full.sgy")
make_segy(full, 5, 40, 5, 1000)
cut = os.path.join(work, "cut.sgy")
data = open(full, "rb").read()
open(cut, "wb").write(data[:-50])
res, info, image = load(cut)
check(res.returncode == 0 and info["size"] == 5, "a cut last trace keeps the whole ones")
if info:
    traces = segyio_traces(full)
    check(np.array_equal(image[:, 1:5].T, traces[:4]), "cut file: the whole traces equal segyio's")

short = os.path.join(work, "short.sgy")
open(short, "wb").write(data[:3839])
res = run("load", short)
check(res.returncode == 1 and "(-209)" in res.stderr, "3,839 bytes answer -209: " + res.stderr)

# ---- .grx head and round trips ------------------------------------------------------
grx = os.path.join(work, "image.grx")
res = run("write", grx, "--size", "6", "--number", "4", "--rows", "6", "--comment", "первый", "--comment", "",
          "--comment", "третий")
check(res.returncode == 0, "write .grx: " + res.stderr)
raw = open(grx, "rb").read()
end = raw.find(b"</Config>") + len(b"</Config>")
head = os.path.join(work, "head.xml")
open(head, "wb").write(raw[:end])
xl = subprocess.run(["xmllint", "--noout", head], capture_output=True, text=True)
check(xl.returncode == 0, "xmllint accepts the head: " + xl.stderr)
check(raw[end:end + 3] == b"\n\r\n", "values 12 bytes after the tag")
res, info, image = load(grx)
check(res.returncode == 0 and info["comments"][:3] == ["первый", "", "третий"], "grx comments round-trip")
if info:
    # Rows pushed 0..5 into 4: the file holds rows 2, 3, 4, 5 oldest first; row 3 has infinities -> NaN.
    want = np.array([[k + p / 1000 for p in range(6)] for k in (2, 3, 4, 5)], dtype=np.float32)
    got = image.copy()
    check(np.isnan(got[1, 0]) and not np.isnan(got[1, 1]), "infinity reads NaN")
    mask = ~np.isnan(got)
    check(np.allclose(got[mask], want[mask], atol=1e-6), "grx values in time order")

gru = os.path.join(work, "dates.gru")
res = run("write", gru, "--size", "3", "--number", "100", "--delta-t", "0.5", "--dates", "45123.25")
check(res.returncode == 0, "write .gru: " + res.stderr)
check(open(gru, "rb").read().startswith(b"\xef\xbb\xbf"), "a new .gru starts with a byte-order mark")
res, info, image = load(gru)
check(res.returncode == 0 and info["properties"]["OrdinateData"] and
      abs(info["properties"]["DeltaT"] - 0.5) < 1e-3, "time-stamped .gru keeps DeltaT 0.5")

upper = os.path.join(work, "dates.GRU")
shutil.copy(gru, upper)
res = run("load", upper)
check(res.returncode == 1 and "(-1)" in res.stderr, "GRU answers -1")
res = run("write", os.path.join(work, "x.gru"), "--size", "0", "--number", "1")
check(res.returncode == 2 and "usage" in res.stderr, "bad sizes are refused")

if failures:
    print("%d checks failed" % len(failures), file=sys.stderr)
    sys.exit(1)
print("all checks passed")
