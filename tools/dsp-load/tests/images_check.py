#!/usr/bin/env python3
"""Each generated DSP image is read here on its own, with this script's own
reading of the two formats, and the words it names must be exactly what
dsp-load --dump shows the board holding after dsp-load loaded the image.
The fault boards: a missing image answers 0x200 and a name with a
directory is refused with 0x200."""
import os
import pathlib
import subprocess
import sys

BIN = os.environ["VARNIK_BIN"]
FIRMWARE = pathlib.Path(sys.argv[1])
SECTION = {0: "dsp-type0.txt", 1: "dsp-type1.txt", 2: "dsp-type2.txt", 3: "dsp-type3.txt"}
BLOCK = {4: "dsp-type4.txt", 5: "dsp-type5.txt", 7: "dsp-type7.txt", 8: "dsp-type8.txt"}


def hexnum(tok):
    t = tok[2:] if tok[:2] in ("0x", "0X") else tok
    return int(t, 16)


def section_words(text, sub):
    """The loader's writes: program sections, data sections at + 0x4000,
    the control word 0x8000 first and the word for address 0 last."""
    toks = text.split()
    words = {0x8000: 0}
    held = sub
    for marker, offset in (("@PA", 0), ("@DA", 0x4000)):
        i = 0
        while i < len(toks) and not toks[i].startswith(marker):
            i += 1
        if i >= len(toks):
            continue
        i += 1
        addr = hexnum(toks[i])
        i += 1
        while i < len(toks):
            t = toks[i]
            if t.startswith("#") or t.startswith("@PA") or t.startswith("@DA"):
                if not t.startswith(marker):
                    while i < len(toks) and not toks[i].startswith(marker):
                        i += 1
                    if i >= len(toks):
                        break
                addr = hexnum(toks[i + 1])
                i += 2
                continue
            v = hexnum(t)
            if marker == "@PA" and addr == 0:
                held = v
                addr = 1
            else:
                words[addr + offset] = v
                addr += 1
            i += 1
    words[0] = held
    return words


def block_words(text):
    nums = [hexnum(t) for t in text.split()]
    words, i = {}, 0
    while i + 3 <= len(nums):
        n, addr = nums[i], nums[i + 1]
        data = nums[i + 3 : i + 3 + n]
        i += 3 + n
        if addr < 0x4000:
            for k in range(0, len(data) - 1, 2):
                words[addr] = (data[k] << 8) + (data[k + 1] & 0xFF)
                addr += 1
        else:
            for v in data:
                words[addr] = v
                addr += 1
    return words


def dsp_load(*args):
    return subprocess.run([os.path.join(BIN, "dsp-load"), *args], capture_output=True, text=True, timeout=60)


failures = []
for kind, table in (("section", SECTION), ("block", BLOCK)):
    for t, name in table.items():
        text = (FIRMWARE / name).read_bytes().decode("ascii")
        expected = section_words(text, 0) if kind == "section" else block_words(text)
        expected = {a: v for a, v in expected.items() if v != 0}
        run = dsp_load("--type", str(t), "--index", "0", "--dump", name)
        if run.returncode != 0 or not run.stdout.startswith("result 0x0\n"):
            failures.append(f"type {t}: {run.returncode} {run.stdout[:40]!r} {run.stderr}")
            continue
        dumped = {}
        for line in run.stdout.splitlines()[1:]:
            a, v = line.split()
            dumped[int(a, 16)] = int(v, 16)
        if dumped != expected:
            diff = sorted(set(dumped.items()) ^ set(expected.items()))[:5]
            failures.append(f"type {t} ({name}): {len(dumped)} words dumped, {len(expected)} expected; {diff}")

for args, code in ((["--type", "0", "--index", "1", "absent.txt"], "0x200"),
                   (["--type", "0", "--index", "0", "../dsp-type0.txt"], "0x200"),
                   (["--type", "4", "--index", "0", "/etc/passwd"], "0x200")):
    run = dsp_load(*args)
    if run.returncode == 0 or f"result {code}" not in run.stdout:
        failures.append(f"{args}: {run.returncode} {run.stdout!r}")

for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
