#!/usr/bin/env python3
"""End-to-end checks of kv-cli: conversion factors between units of every
group, computed here from the unit table independently of the library, the
millivolt example, the automatic prefix switch, and a conversion file edited
between two lookups of one process."""
import itertools
import math
import os
import subprocess
import sys
import time

KV = os.path.join(os.environ["VARNIK_BIN"], "kv-cli")

PREFIXES = {  # name: (power, international, local)
    "da": (1, "da", "да"), "h": (2, "h", "г"), "k": (3, "k", "к"), "M": (6, "M", "М"), "G": (9, "G", "Г"),
    "T": (12, "T", "Т"), "d": (-1, "d", "д"), "c": (-2, "c", "с"), "m": (-3, "m", "м"), "μ": (-6, "μ", "мк"),
    "n": (-9, "n", "н"), "p": (-12, "p", "п"),
}
ALL = "k M G T d c m μ n p".split()
BIG = "k M G T m μ n p".split()
# international, local, group, factor, offset, admitted prefixes
UNITS = [
    ("m", "м", 0, 1, 0, ALL), ("mile", "миля", 0, 1852, 0, []),
    ("kg", "кг", 1, 1, 0, []), ("г", "г", 1, 0.001, 0, "m μ n p".split()), ("t", "т", 1, 1000, 0, "k M G T".split()),
    ("s", "с", 2, 1, 0, "m μ n p".split()), ("min", "мин", 2, 60, 0, []), ("h", "ч", 2, 3600, 0, []),
    ("d", "сут", 2, 86400, 0, []),
    ("K", "К", 3, 1, 0, []), ("°C", "°С", 3, 1, 273.15, []),
    ("°F", "°Ф", 3, 0.55555555555555558, 255.3722222222222, []),
    ("m/s", "м/с", 4, 1, 0, ALL), ("m/s²", "м/с²", 5, 1, 0, ALL), ("g", "g", 5, 9.80665, 0, []),
    ("Hz", "Гц", 6, 1, 0, BIG),
    ("Pa", "Па", 7, 1, 0, BIG), ("atm", "атм", 7, 98066.5, 0, []), ("bar", "бар", 7, 100000, 0, []),
    ("mm Hg", "мм рт.ст.", 7, 133.322, 0, []), ("kgf/cm²", "кгс/см²", 7, 98066.5, 0, []),
    ("A", "А", 8, 1, 0, BIG), ("V", "В", 9, 1, 0, BIG), ("Ω", "Ом", 10, 1, 0, BIG),
    ("N", "Н", 11, 1, 0, "k M m μ".split()), ("kgf", "кгс", 11, 9.80665, 0, []), ("dyn", "дин", 11, 1e-5, 0, BIG),
    ("rad", "рад", 12, 1, 0, []), ("°", "°", 12, 0.01745329, 0, []),
]


def spellings():
    """Every unit bare in both spellings, and with its first and last admitted prefix."""
    for intl, local, group, factor, offset, admitted in UNITS:
        yield intl, group, factor, offset
        yield local, group, factor, offset
        for p in admitted[:1] + admitted[-1:]:
            power, pi, pl = PREFIXES[p]
            yield pi + intl, group, factor * 10.0 ** power, offset
            yield pl + local, group, factor * 10.0 ** power, offset


def run(*args, stdin=None):
    out = subprocess.run([KV, *args], capture_output=True, text=True, input=stdin)
    return dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)


failures = []
texts = list(spellings())
pairs = [(x, y) for x, y in itertools.product(texts, texts) if x[0] != y[0]]
batch = subprocess.run([KV, "factors"], capture_output=True, text=True, check=True,
                       input="".join(f"{a[0]}\t{b[0]}\n" for a, b in pairs)).stdout.splitlines()
if len(batch) != len(pairs):
    failures.append(f"factors answered {len(batch)} of {len(pairs)} pairs")
for ((a, ga, fa, oa), (b, gb, fb, ob)), line in zip(pairs, batch):
    k_got, b_got, status = line.split()
    if ga != gb:
        if status != "-34":
            failures.append(f"factor {a} {b}: expected -34, got {line}")
        continue
    k, off = fa / fb, (oa - ob) / fb
    if status != "0" or not math.isclose(float(k_got), k, rel_tol=1e-12) \
            or not math.isclose(float(b_got), off, rel_tol=1e-9, abs_tol=1e-9):
        failures.append(f"factor {a} {b}: got {line}, expected k={k} b={off}")
pairs = len(pairs)

got = run("factor", "°C", "°F")
if got.get("status") != "0" or not math.isclose(float(got["k"]), 1.8) or not math.isclose(float(got["b"]), 32):
    failures.append(f"factor °C °F: {got}")
got = run("convert", "мВ", "V", "450")
if got.get("status") != "0" or not math.isclose(float(got["value"]), 0.45, rel_tol=1e-12):
    failures.append(f"convert мВ V 450: {got}")

out = subprocess.run([KV, "auto", "мВ", "450", "900"], capture_output=True, text=True).stdout.splitlines()
if out[:2] != ["value=0.45 В switched", "value=0.9 В"]:
    failures.append(f"auto мВ 450 900: {out}")

# The display record fed from the command line: digits from the resolution
# divided by sqrt(count), alignment, and the fallback for a channel that gives
# no display parameters.
SHOWS = [
    (["5.2347"], ["init=0", "text= 5.235"]),
    (["--align", "5.2347"], ["init=0", "text=  5.235"]),
    (["--align", "-5.2347"], ["init=0", "text=- 5.235"]),
    # A jump of 10 is scatter: one digit fewer, at least three for a leading 5.
    (["5.2347", "-5.2347"], ["init=0", "text= 5.235", "text=-5.23"]),
    (["--count", "100", "5.2347"], ["init=0", "text= 5.2347"]),
    (["--count", "1000", "5.2347"], ["init=0", "text= 5.23470"]),
    (["--max", "1", "--min", "2", "3.14159265"], ["init=-2", "text=3.1416"]),
]
for args, expected in SHOWS:
    out = subprocess.run([KV, "show", *args], capture_output=True, text=True).stdout.splitlines()
    if out[:-1] != expected or out[-1:] != ["status=0"]:
        failures.append(f"show {args}: {out}")
for args in (["--count", "-1", "1"], ["--point", "256", "1"], ["--point", "2.5", "1"]):
    if subprocess.run([KV, "show", *args], capture_output=True).returncode != 2:
        failures.append(f"show {args} was not refused")

# A conversion file edited between two lookups of one process.
directory = run("dir")["dir"]
os.makedirs(directory, exist_ok=True)
path = os.path.join(directory, "ConvertUnits.xml")


def write(dst, k, stamp):
    with open(path, "w", encoding="utf-8") as f:
        f.write(f'<?xml version="1.0" encoding="UTF-8"?>\n<Units>\n  <Unit UnitSrc="inch" UnitDst="{dst}" k="{k}"/>\n</Units>\n')
    os.utime(path, (stamp, stamp))


now = time.time()
write("мм", "25.4", now)
proc = subprocess.Popen([KV, "xml", "inch", "-", "inch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
first = proc.stdout.readline().strip()
write("см", "2.54", now + 10)
second, _ = proc.communicate("\n")
second = second.strip()
if first != "unit=мм factor=25.4 status=0":
    failures.append(f"xml before the edit: {first!r}")
if second != "unit=см factor=2.54 status=0":
    failures.append(f"xml after the edit: {second!r}")

for f in failures:
    print("FAIL:", f)
print(f"kv-cli: {pairs} factor pairs,", "FAILED" if failures else "ok")
sys.exit(1 if failures else 0)
