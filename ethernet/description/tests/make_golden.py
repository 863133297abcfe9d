#!/usr/bin/env python3
"""Writes the golden configuration blocks of the family description tests.

For each family, golden_<F>.cfg is a device's 512-byte configuration reply
and golden_<F>.cmd the configuration command (code 18, both arguments 0) the
description must build from the record that reply leaves after
ApplyDeviceConfig and MakeDefaultInfo. The blocks are written field by field
with struct, from the layouts of the configuration block; the expected record
itself is the table in description_test.cpp.

    make_golden.py OUTDIR"""
import os
import struct
import sys

SIZE = 512


class Block:
    def __init__(self):
        self.b = bytearray(SIZE)

    def put(self, fmt, offset, *values):
        struct.pack_into("<" + fmt, self.b, offset, *values)
        return self

    def text(self, offset, s, length):
        raw = s.encode()
        self.b[offset:offset + length] = raw[:length].ljust(length, b"\0")
        return self


def shared(blk, enable_adc, enable_dac, options, n_adc, n_dac, type_adc, type_dac, channel, channel_dac, hcp,
           extra):
    blk.put("HHHHHBBIIII", 8, enable_adc, enable_dac, options, n_adc, n_dac, type_adc, type_dac, channel,
            channel_dac, hcp, extra)


def family_a():
    cfg = Block()
    shared(cfg, 1, 1, 0x0006, 8, 2, 1, 1, 0x0F, 3, 0x05, 0x02)
    cfg.put("8H", 40, 1, 2, 3, 0, 1, 2, 3, 0)           # KodAmplify
    cfg.put("8H", 104, *([5] * 8))                     # PRUS (not taken)
    cfg.put("4H", 168, 0x1234, 0x5678, 0, 0)           # Atten codes
    cfg.put("H", 176, 0b0101)                          # external start and clock
    cfg.put("HH", 182, 1, 0)
    cfg.put("HHHHHI", 186, 2, 160, 1600, 480, 512, 200_000)
    cfg.put("BB", 214, 7, 8)
    cfg.put("II3H", 216, 0x11, 0x22, 1, 2, 3)
    cfg.text(236, "Kyt NQJ v7.a20.00ff.221110 ok", 31)
    cfg.text(268, "KytMA3Y", 16)
    cfg.put("IQiII", 284, 0x01020304, 0x1122334455667788, -5, 123456, 3)
    cfg.put("I", 316, 0x0F)
    cfg.put("f", 320, 0.000295)
    cfg.put("f", 328, 0.000309)
    cfg.put("8f", 336, 0.0003, 0.0003, 0.0003, 5.0, 0.0003, 0.0003, 0.0003, 0.0003)
    cfg.put("2f", 464, 0.00031, 0.00032)
    cfg.put("IIHHiii", 400, 0xAABB, 0xCCDD, 3, 4, 1000, 2000, 3000)
    cfg.put("HII", 438, 0x0102, 0x33, 0)
    cfg.put("4b4b", 448, 10, 0, 5, 0, 3, 4, -7, 2)
    cfg.put("II", 456, 0x44, 0x55)
    cfg.put("HHI", 488, 0, 0, 0x03)
    cfg.put("H", 504, 3)
    cfg.put("BBB", 506, 9, 10, 11)

    cmd = Block()
    cmd.put("HHHH", 0, 18, 0, 0, 0)
    cmd.put("H", 12, 0x0006)
    cmd.put("IIII", 20, 0xFF, 1, 0, 0)                 # Channel, ChannelDAC, HCPChannel, +20
    cmd.put("HH", 36, 8, 1)                            # NumberInput, NumberOutDAC
    cmd.put("8H", 40, *([2] * 8))                      # the high-gain model's codes
    cmd.put("4H", 168, 0xFFFF, 0xFFFF, 0, 0)
    cmd.put("H", 176, 0b0100)                          # external clock only
    cmd.put("HHHHHI", 186, 2, 160, 1600, 504, 512, 2_000_000)
    cmd.put("HiiiH", 410, 4, 1000, 2000, 3000, 0)
    cmd.put("II", 456, 0x44, 0x55)
    return cfg, cmd


def family_b():
    cfg = Block()
    shared(cfg, 1, 1, 0, 8, 1, 1, 0, 0x0F, 1, 0, 0)
    cfg.put("8H", 40, *([1] * 8))
    cfg.put("QQQ6BH", 72, 0x0A0B0C0D, 7, 9, 1, 2, 3, 4, 5, 6, 0x77)
    cfg.put("HHIIB", 136, 0x88, 0x99, 0x1111, 0x2222, 0x33)
    cfg.put("I", 164, 0x44)
    cfg.put("4H", 168, 1, 2, 3, 4)
    cfg.put("H", 184, 0x0001)
    cfg.put("HHHHHI", 186, 0x0103, 2, 3, 600, 1, 5000)
    cfg.put("II3H", 216, 0x5, 0x6, 7, 8, 9)
    cfg.put("H", 234, 0x1234)
    cfg.text(236, "Kyt MB6 v4.1 build 7", 31)
    cfg.text(268, "KytMB6D", 16)
    cfg.put("II", 300, 70000, 19)
    cfg.put("I", 312, 0x03)
    cfg.put("f", 320, 5e-10)
    cfg.put("f", 328, 1e-9)
    cfg.put("8f", 336, 5.1e-10, 5.1e-10, 5.1e-10, 5.1e-10, 5.1e-10, 5.1e-10, 5.1e-10, -1.0)
    cfg.put("f", 464, 1.1e-9)
    cfg.put("H", 504, 2)

    cmd = Block()
    cmd.put("HHHH", 0, 18, 0, 0, 0)
    cmd.put("II", 20, 0xFF, 1)
    cmd.put("HH", 36, 8, 1)
    cmd.put("HHHHHI", 186, 1, 1, 1, 480, 500, 32)
    cmd.put("I", 312, 0x03)
    return cfg, cmd


def family_c():
    cfg = Block()
    shared(cfg, 1, 1, 0, 20, 2, 1, 0, 0x3, 3, 0, 0)
    cfg.put("HHHHHI", 186, 0x0205, 4, 4, 1, 600, 7000)
    cfg.put("II", 300, 5, 16)
    cfg.put("8f", 336, *([3e-4] * 8))
    cfg.put("H", 504, 1)
    cmd = Block()
    cmd.put("HHHH", 0, 18, 0, 0, 0)
    cmd.put("II", 20, 0xFFFF, 1)
    cmd.put("HH", 36, 16, 1)
    cmd.put("HHHHHI", 186, 1, 1, 1, 480, 500, 320_000)
    return cfg, cmd


def family_d():
    cfg = Block()
    shared(cfg, 1, 0, 0, 4, 4, 1, 1, 0x1, 0, 0, 0)
    cfg.put("4H", 168, 9, 9, 9, 9)
    cfg.put("HHHHHI", 186, 3, 2, 2, 100, 100, 9000)
    cfg.put("II", 300, 77, 17)
    cfg.put("H", 504, 2)
    cmd = Block()
    cmd.put("HHHH", 0, 18, 0, 0, 0)
    cmd.put("II", 20, 0xF, 0)
    cmd.put("HH", 36, 4, 0)
    cmd.put("HHHHHI", 186, 1, 2, 2, 480, 480, 0x3C000)
    return cfg, cmd


def family_e():
    cfg = Block()
    shared(cfg, 1, 1, 0, 2, 1, 0, 0, 0x1, 1, 0, 0)
    cfg.put("HHHHHI", 186, 1, 3, 3, 700, 700, 100)
    cfg.put("II", 300, 1500, 15)
    cmd = Block()
    cmd.put("HHHH", 0, 18, 0, 0, 0)
    cmd.put("II", 20, 0x3, 1)
    cmd.put("HH", 36, 2, 1)
    cmd.put("H", 168, 0)
    cmd.put("HHHHHI", 186, 1, 10, 5, 500, 500, 400_000)
    return cfg, cmd


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data")
    os.makedirs(out, exist_ok=True)
    for letter, make in (("A", family_a), ("B", family_b), ("C", family_c), ("D", family_d), ("E", family_e)):
        cfg, cmd = make()
        for suffix, blk in (("cfg", cfg), ("cmd", cmd)):
            with open(os.path.join(out, f"golden_{letter}.{suffix}"), "wb") as f:
                f.write(bytes(blk.b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
