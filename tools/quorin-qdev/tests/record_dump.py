#!/usr/bin/env python3
"""qdev dumps the record of the simulated oscilloscope; the fields the
simulated driver set are read back at offsets typed in from the record's
description, independently of the C++ header."""
import os, struct, subprocess, sys, tempfile

qdev = os.path.join(os.environ["VARNIK_BIN"], "qdev")
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "record.bin")
    subprocess.run([qdev, "dump", "13", "0", "--out", out], check=True, timeout=30)
    rec = open(out, "rb").read()

assert len(rec) == 2048, len(rec)
checks = {
    "EnableADC": (struct.unpack_from("<H", rec, 4)[0], 1),
    "Channel": (struct.unpack_from("<I", rec, 12)[0], 3),
    "NumberInput": (struct.unpack_from("<H", rec, 24)[0], 2),
    "Amplify[0]": (struct.unpack_from("<d", rec, 96)[0], 1.0),
    "TypeConnection": (struct.unpack_from("<H", rec, 92)[0], 2),
    "FreqADC": (struct.unpack_from("<d", rec, 728)[0], 1e6),
    "BaseFreqADC": (struct.unpack_from("<d", rec, 736)[0], 1e8),
    "Rate": (struct.unpack_from("<I", rec, 752)[0], 100),
    "BitsADC": (struct.unpack_from("<H", rec, 796)[0], 8),
    "WordsADC": (struct.unpack_from("<H", rec, 800)[0], 1),
    "MaxFreqADC": (struct.unpack_from("<d", rec, 824)[0], 5e7),
    "QuantityChannelADC": (struct.unpack_from("<H", rec, 832)[0], 2),
    "TestCode": (struct.unpack_from("<3H", rec, 904), (0x1234, 0x5678, 0x9ABC)),
    "SerialNumberDSP": (struct.unpack_from("<H", rec, 910)[0], 1130),
    "VersionText": (rec[916:948].split(b"\0")[0], b"KytMQ4 v1.3.1a, Aug 29 2024"),
    "NameDevice": (rec[948:964].split(b"\0")[0], b"KytMQ4"),
    "DriverVersion": (rec[980:1044].split(b"\0")[0], b"Varnik simulated driver 1.0"),
    "MaxInterruptADC": (struct.unpack_from("<I", rec, 1052)[0], 65536),
    "Revision": (struct.unpack_from("<H", rec, 1156)[0], 3),
    "DeviceIdentity": (struct.unpack_from("<I", rec, 1112)[0], 0x4000B),
    "SweepDuration@372": (round(struct.unpack_from("<f", rec, 372)[0], 6), 0.01),
    "Divider@388": (struct.unpack_from("<i", rec, 388)[0], 1),
    "CycleSamples@394": (struct.unpack_from("<H", rec, 394)[0], 126),
    # A type without an extension hands out zeros from 1172 on.
    "extension": (rec[1172:], bytes(2048 - 1172)),
}
bad = {k: v for k, v in checks.items() if v[0] != v[1]}
if bad:
    for k, (got, want) in bad.items():
        print(f"{k}: got {got!r}, want {want!r}")
    sys.exit(1)
print("record fields at their offsets:", len(checks))
