#!/usr/bin/env python3
"""Writes the DSP images of the simulated direct boards into a firmware
directory: a section image for types 0 to 3 (and type 1's HCP variant), a
block image for types 4, 5, 7 and 8, under the names the device library
looks for by default. The words are pseudo-random from a fixed seed per
file, so every build writes the same files. Lines end in CR LF, as the
board maker's images do."""
import argparse
import pathlib
import random

SECTION = ["dsp-type0.txt", "dsp-type1.txt", "dsp-type1-hcp.txt", "dsp-type2.txt", "dsp-type3.txt"]
BLOCK = ["dsp-type4.txt", "dsp-type5.txt", "dsp-type7.txt", "dsp-type8.txt"]


def section_image(rng):
    lines = ["; simulated DSP program", "@PA 0000"]
    # The first section starts at address 0: the loader writes its first word last.
    lines += [f"{rng.getrandbits(24):06X}" for _ in range(160)]
    lines += ["#", "@DA 0000"]
    lines += [f"{rng.getrandbits(16):04X}" for _ in range(48)]
    lines += ["#", "@PA 0400"]
    lines += [f"0x{rng.getrandbits(24):06x}" for _ in range(40)]
    lines += ["#", "@DA 1000"]
    lines += [f"{rng.getrandbits(16):04X}" for _ in range(16)]
    lines += ["#"]
    return "\r\n".join(lines) + "\r\n"


def block_image(rng):
    out = []
    for address, words in ((0x0000, 120), (0x0200, 30)):
        data = []
        for _ in range(words):  # a 24-bit word as its upper 16 bits and its low byte
            w = rng.getrandbits(24)
            data += [w >> 8, w & 0xFF]
        out.append(f"{len(data):X} {address:04X} {rng.getrandbits(16):X}")
        out += [" ".join(f"{v:X}" for v in data[i : i + 8]) for i in range(0, len(data), 8)]
    data = [rng.getrandbits(16) for _ in range(64)]
    out.append(f"{len(data):X} 4000 0")
    out += [" ".join(f"{v:04X}" for v in data[i : i + 8]) for i in range(0, len(data), 8)]
    return "\r\n".join(out) + "\r\n"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--seed", type=int, default=20240829)
    a = p.parse_args()
    out = pathlib.Path(a.out)
    out.mkdir(parents=True, exist_ok=True)
    for i, name in enumerate(SECTION + BLOCK):
        rng = random.Random(a.seed * 100 + i)
        text = section_image(rng) if name in SECTION else block_image(rng)
        tmp = out / (name + ".tmp")
        tmp.write_bytes(text.encode("ascii"))
        tmp.replace(out / name)


if __name__ == "__main__":
    main()
