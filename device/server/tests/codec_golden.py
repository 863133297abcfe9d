#!/usr/bin/env python3
"""Every packet the guest sends, built again with struct, compared byte for
byte with what the guest's packet code builds (codec_dump)."""
import struct
import subprocess
import sys


def packet(ptype, device, body=b""):
    return struct.pack("<IIII", 16 + len(body), ptype, 0, device) + body


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def item(kind, fmt, *values):
    body = struct.pack("<" + fmt, *values)
    return struct.pack("<HH", 4 + len(body), kind) + body


def put_info(adc_rate, dac_rate, icp1, charge0, gain1):
    items = (item(1, "II", 0, 1) + item(1, "II", 1, 1) + item(2, "If", 0, 10.0) + item(2, "If", 1, gain1)
             + item(3, "II", 0, 0) + item(3, "II", 1, icp1) + item(7, "II", 0, charge0) + item(7, "II", 1, 0)
             + item(4, "f", adc_rate) + item(5, "f", dac_rate) + item(6, "II", 0, 1))
    return packet(0x20006, 3, items)


file = bytes((i * 7) & 0xFF for i in range(2600))
name = b"/user/0"
expected = {
    "handshake": packet(1, 0, struct.pack("<I", 0x20201125)),
    "control": packet(0x20001, 3),
    "start": packet(0x20002, 3, struct.pack("<II", 1, 1)),
    "stop": packet(0x20002, 3, struct.pack("<II", 0, 0)),
    "net_read": packet(0x20003, 3),
    "net_write": packet(0x20004, 3, struct.pack("<IIIII", 1, 0xC0A80001, 5001, 7, 8)),
    "teds_open": packet(0x20007, 3, struct.pack("<I", 1)),
    "teds_close": packet(0x20007, 3),
    "teds_read": packet(0x20008, 3, struct.pack("<I", 1)),
    "set_calibration": packet(0x20009, 3, struct.pack("<IIfff", 0, 1, 10.0, 0.5, 0.25)),
    "attenuation": packet(0x2000A, 3, struct.pack("<If", 0, 0.5)),
    "set_input_mode": packet(0x2000B, 3, struct.pack("<II", 1, 6)),
    "get_input_mode": packet(0x2000B, 3, struct.pack("<I", 1)),
    "default_calibration": packet(0x2000C, 3),
    "user1": packet(0x30001, 3, struct.pack("<I", 9) + b"abc"),
    "user2": packet(0x30002, 3, struct.pack("<II", 9, 10)),
    "user3": packet(0x30003, 3, struct.pack("<I", 9)),
    "user4": packet(0x30004, 3, struct.pack("<II", 9, 10)),
    "file_read": packet(0x30005, 3, pad4(struct.pack("<III", 16, 100, 5) + b"/abcd")),
    "put_info": put_info(500000.0, 123456.0, 1, 1, 100.0),
    "put_info_no_caps": put_info(500000.0, 123456.0, 0, 0, 100.0),
    "default_info": packet(0x20006, 3, item(1, "II", 0, 1) + item(1, "II", 1, 1) + item(2, "If", 0, 1.0)
                           + item(2, "If", 1, 1.0) + item(3, "II", 0, 0) + item(3, "II", 1, 0)
                           + item(7, "II", 0, 0) + item(7, "II", 1, 0) + item(4, "f", 1e6) + item(5, "f", 1e6)
                           + b"\0" * 12),
    "file_write_0": packet(0x30006, 3, pad4(struct.pack("<III", 100, 2600, len(name)) + name)),
    "file_write_1": packet(0x30007, 3, struct.pack("<II", 100, 1024) + file[0:1024]),
    "file_write_2": packet(0x30007, 3, struct.pack("<II", 1124, 1024) + file[1024:2048]),
    "file_write_3": packet(0x30007, 3, pad4(struct.pack("<II", 2148, 552) + file[2048:2600])),
    "file_write_empty": packet(0x30006, 3, pad4(struct.pack("<III", 0, 0, 1) + b"x")),
}
fixed_lengths = {"set_input_mode": 24, "get_input_mode": 20, "teds_open": 20, "teds_close": 16, "file_read": 36,
                 "put_info": 140, "default_info": 140, "file_write_3": 576}

out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
got = dict(line.split(" ", 1) for line in out.splitlines())
problems = []
for key, want in expected.items():
    have = bytes.fromhex(got.pop(key, "").strip())
    if have != want:
        problems.append(f"{key}: built {have.hex()}\n{' ' * len(key)}  wanted {want.hex()}")
    if key in fixed_lengths and len(want) != fixed_lengths[key]:
        problems.append(f"{key}: {len(want)} bytes, not {fixed_lengths[key]}")
if got:
    problems.append(f"packets without a golden image: {sorted(got)}")
for p in problems:
    print(p)
print(f"{len(expected)} packets compared")
sys.exit(1 if problems else 0)
