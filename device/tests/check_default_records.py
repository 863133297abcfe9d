#!/usr/bin/env python3
"""The default record each reset of a direct board sends, decoded with
struct at the record's offsets and compared with the defaults the boards
are specified to take. The records come from the boards test, which writes
them into a directory when VARNIK_RECORD_OUT names one."""
import os
import struct
import subprocess
import sys
import tempfile

U16, U32, F64 = "<H", "<I", "<d"
F = {  # name: (format, offset)
    "Selector": (U16, 2), "EnableADC": (U16, 4), "EnableDAC": (U16, 6), "+8": (U16, 8), "Start": (U16, 10),
    "Channel": (U32, 12), "HCPChannel": (U32, 16), "+20": (U32, 20), "NumberInput": (U16, 24),
    "NumberOutDAC": (U16, 26), "EnaExtStart": (U16, 712), "EnaExtFreq": (U16, 714), "+716": (U16, 716),
    "ModaADC": (U16, 720), "FreqADC": (F64, 728), "BaseFreqADC": (F64, 736), "ExtOporFreq": (F64, 744),
    "Rate": (U32, 752), "InterruptADC": (U32, 756), "+784": (U32, 784), "+788": (U32, 788), "+792": (U32, 792),
    "MaxFreqADC": (F64, 824), "ErrorCode": (U32, 880), "ModifyCode": (U16, 884), "InterruptDAC": (U32, 1044),
    "StartDAC": (U32, 1048), "ChannelDAC": (U32, 1060), "+1064": (U32, 1064), "+1068": (U32, 1068),
    "FreqDAC": (F64, 1072), "ExtFreqDAC": (F64, 1080), "MaxFreqDAC": (F64, 1088), "RateDAC": (U32, 1096),
    "+1100": (U32, 1100), "+1104": (U32, 1104),
}
ZERO_RANGES = [(840, 847), (856, 871)]


def field(rec, name):
    fmt, off = F[name]
    return struct.unpack_from(fmt, rec, off)[0]


def arrays(rec):
    kod = struct.unpack_from("<32H", rec, 28)
    amp = struct.unpack_from("<32d", rec, 96)
    prus = struct.unpack_from("<32H", rec, 352)
    pre = struct.unpack_from("<32d", rec, 416)
    att = struct.unpack_from("<4H", rec, 672)
    attf = struct.unpack_from("<4d", rec, 680)
    return kod, amp, prus, pre, att, attf


PRE = 4096 / 4095
ATT = 4095 / 4096
OLDER_COMMON = {"Selector": 0, "+8": 0, "Start": 0, "HCPChannel": 0, "+20": 0, "EnableADC": 1, "Channel": 1,
                "NumberInput": 1, "+716": 1, "EnaExtStart": 0, "EnaExtFreq": 0, "+784": 0, "+788": 0, "+792": 0,
                "ModifyCode": 0, "+1100": 0, "+1104": 0, "ErrorCode": 0, "StartDAC": 0}
B03 = dict(OLDER_COMMON, EnableDAC=0, NumberOutDAC=0, InterruptDAC=0, ChannelDAC=0, FreqDAC=0.0,
           ExtFreqDAC=0.0, MaxFreqDAC=0.0, RateDAC=0, **{"+1064": 0, "+1068": 0})
B48 = dict(OLDER_COMMON, EnableDAC=1, ChannelDAC=1, NumberOutDAC=1, ModaADC=0, **{"+1064": 1, "+1068": 1})

# type: (scalar fields, gain channels and code, PRUS code and factor, attenuation entries, bytes also 0,
#        ADC and DAC full scale)
TYPES = {
    0: (dict(B03, ModaADC=3, FreqADC=25000.0, BaseFreqADC=8e6, ExtOporFreq=8e6, Rate=64, InterruptADC=640,
             MaxFreqADC=25000.0), (8, 49), (4095, PRE), [(0x7FF0, ATT)], [(674, 679), (688, 711)], (10.14, 10.0)),
    1: (dict(B03, ModaADC=3, FreqADC=25000.0, BaseFreqADC=8e6, ExtOporFreq=8e6, Rate=64, InterruptADC=1280,
             MaxFreqADC=25000.0), (8, 1), (4095, PRE), [(0x7FF0, ATT)], [(674, 679), (688, 711)], (10.14, 10.0)),
    2: (dict(B03, ModaADC=1, FreqADC=125000.0, BaseFreqADC=2e6, ExtOporFreq=2e6, Rate=8, InterruptADC=1960,
             MaxFreqADC=250000.0), (2, 1), (4095, PRE), [(0x7FF0, ATT)], [(674, 679), (688, 711)],
        (2.03265, 10.0)),
    3: (dict(B03, ModaADC=1, FreqADC=250000.0, BaseFreqADC=2e6, ExtOporFreq=2e6, Rate=4, InterruptADC=1920,
             MaxFreqADC=250000.0), (2, 1), (4095, PRE), [(0x7FF0, ATT)], [(674, 679), (688, 711)],
        (2.03265, 10.0)),
    4: (dict(B48, FreqADC=25000.0, Rate=25000, BaseFreqADC=0.0, ExtOporFreq=0.0, FreqDAC=25000.0, RateDAC=25000,
             ExtFreqDAC=0.0, MaxFreqADC=48000.0, MaxFreqDAC=48000.0, InterruptADC=768, InterruptDAC=768),
        (8, 0), (4095, 1.0), [(1, 1.0)], [(674, 679), (688, 711)], (2.284, 2.543)),
    5: (dict(B48, FreqADC=1e6, Rate=32, BaseFreqADC=32e6, ExtOporFreq=32e6, FreqDAC=1e6, RateDAC=32,
             ExtFreqDAC=32e6, MaxFreqADC=4e6, MaxFreqDAC=4e6, InterruptADC=3840, InterruptDAC=3840),
        (1, 1), (1, 1.0), [(1, 1.0)], [(674, 679), (688, 711)], (2.0, 2.5)),
    7: (dict(B48, FreqADC=25.0, Rate=625, BaseFreqADC=15625.0, ExtOporFreq=0.0, FreqDAC=125.0, RateDAC=4000,
             ExtFreqDAC=500000.0, MaxFreqADC=125.0, MaxFreqDAC=625.0, InterruptADC=50, InterruptDAC=250),
        (3, 0), (4095, 1.0), [(1, 1.0), (1, 1.0)], [(676, 679), (696, 711)], (5.0, 2.9955)),
    8: (dict(B48, FreqADC=50000.0, Rate=160, BaseFreqADC=8e6, ExtOporFreq=0.0, FreqDAC=50000.0, RateDAC=160,
             ExtFreqDAC=8e6, MaxFreqADC=200000.0, MaxFreqDAC=200000.0, InterruptADC=3840, InterruptDAC=3840),
        (32, 4092), (4095, 1.0), [(1, 1.0)], [(674, 679), (688, 711)], (5.0, 5.0)),
}
NEWER_COMMON = {"Start": 0, "StartDAC": 0, "HCPChannel": 0, "+20": 0, "EnaExtStart": 0, "EnaExtFreq": 0,
                "ErrorCode": 0, "ModifyCode": 0, "+1100": 0, "+1104": 0, "+784": 0, "+792": 0, "+716": 1,
                "ExtOporFreq": 8e6}
NEWER = {  # the simulated devices have a DAC on 6 and 9 and run with ModaADC 0
    6: (dict(NEWER_COMMON, Channel=1, NumberInput=1, ChannelDAC=1, NumberOutDAC=1, Selector=0, **{"+788": 0},
             FreqADC=25000.0, Rate=64, BaseFreqADC=8e6, MaxFreqADC=25000.0, FreqDAC=25000.0, RateDAC=320,
             ExtFreqDAC=8e6, MaxFreqDAC=100000.0, **{"+1064": 1, "+1068": 1}),
        (8, 1, 4095), [(0x7FF0, ATT), (0, 0.0)], [(674, 679), (688, 711)]),
    9: (dict(NEWER_COMMON, Channel=3, NumberInput=2, ChannelDAC=1, NumberOutDAC=1, Selector=0, **{"+788": 0},
             FreqADC=25000.0, Rate=320, BaseFreqADC=8e6, MaxFreqADC=50000.0, FreqDAC=200000.0, RateDAC=40,
             ExtFreqDAC=8e6, MaxFreqDAC=200000.0, **{"+1064": 1, "+1068": 1}),
        (2, 0, 0), [(0xFFFF, 1.0), (0xFFFF, 1.0)], [(676, 679), (696, 711)]),
    11: (dict(NEWER_COMMON, Channel=1, NumberInput=1, ChannelDAC=0, NumberOutDAC=0, FreqADC=100000.0, Rate=500,
              BaseFreqADC=50e6, MaxFreqADC=100000.0),
         (3, 0, 0), [], [(672, 711)]),
}


def check(t, rec, fields, gains, prus, atten, zeros, problems):
    for name, want in fields.items():
        got = field(rec, name)
        if got != want:
            problems.append(f"type {t}: {name} = {got}, expected {want}")
    kod, amp, pr, pre, att, attf = arrays(rec)
    n, code = gains[0], gains[1]
    for c in range(32):
        want = (code, 1.0) if c < n else (0, 0.0)
        if (kod[c], amp[c]) != want:
            problems.append(f"type {t}: gain of channel {c} = {(kod[c], amp[c])}, expected {want}")
    for c in range(32):
        want = prus if c < prus[2] else (0, 0.0)
        if (pr[c], pre[c]) != want[:2]:
            problems.append(f"type {t}: PRUS of channel {c} = {(pr[c], pre[c])}, expected {want[:2]}")
    for c, (code, factor) in enumerate(atten):
        if (att[c], attf[c]) != (code, factor):
            problems.append(f"type {t}: Atten[{c}] = {(att[c], attf[c])}, expected {(code, factor)}")
    for a, b in zeros + ZERO_RANGES:
        if any(rec[a : b + 1]):
            problems.append(f"type {t}: bytes {a}..{b} not 0")


problems = []
with tempfile.TemporaryDirectory() as out:
    binary = os.path.join(os.environ["VARNIK_TESTS"], "quorin_boards_test")
    env = dict(os.environ, VARNIK_RECORD_OUT=out)
    subprocess.run([binary, "--gtest_filter=Boards.EveryResetSendsItsDefaultRecord"], env=env, check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    for t, (fields, gains, prus, atten, zeros, scale) in TYPES.items():
        rec = open(os.path.join(out, f"type{t}.bin"), "rb").read()
        check(t, rec, fields, gains, (prus[0], prus[1], 8), atten, zeros, problems)
        bits_adc, bits_dac = struct.unpack_from("<HH", rec, 796)
        res = struct.unpack_from("<dd", rec, 808)
        want = (scale[0] / 2 ** (bits_adc - 1), scale[1] / 2 ** (bits_dac - 1))
        if res != want:
            problems.append(f"type {t}: resolutions {res}, expected {want} from {bits_adc} and {bits_dac} bits")
    for t, (fields, g, atten, zeros) in NEWER.items():
        rec = open(os.path.join(out, f"type{t}.bin"), "rb").read()
        maxint = struct.unpack_from("<II", rec, 1052)
        fields = dict(fields, InterruptADC=maxint[0])
        if t != 11:
            fields["InterruptDAC"] = maxint[1]
        check(t, rec, fields, (g[0], g[1]), (g[2], 1.0, g[0]), atten, zeros, problems)

for p in problems:
    print(p)
print(f"{len(problems)} differences from the default records")
sys.exit(1 if problems else 0)
