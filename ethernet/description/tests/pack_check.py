"""Checks the firmware pack with tools from outside the project: zlib's CRC-32
over every image against the table, `zstd -lv` on the frame against the
pack's size, and the frame taken out of libKnetA.so with objcopy and
unpacked with `zstd -d` against the generator's pack."""
import os
import re
import subprocess
import sys
import tempfile
import zlib

pack_path, table_path, frame_path, library = sys.argv[1:5]
with open(pack_path, "rb") as f:
    pack = f.read()
with open(table_path) as f:
    source = f.read()
failed = []

start = int(re.search(r"kFirmwareCrcStart = 0x([0-9A-F]+)u", source).group(1), 16)
rows = re.findall(r'\{"(Kyt N..)", 7, \'(.)\', (\d+), (\d+), (\d+), (\d+), 0x([0-9A-F]+)u\}', source)
if len(rows) != 23:
    failed.append(f"{len(rows)} table rows")
for kind, letter, build, date, size, offset, crc in rows:
    image = pack[int(offset):int(offset) + int(size)]
    if zlib.crc32(image, start ^ 0xFFFFFFFF) != int(crc, 16):
        failed.append(f"checksum of {kind} {letter}")
print(f"zlib.crc32 checked {len(rows)} images")

listing = subprocess.run(["zstd", "-lv", frame_path], capture_output=True, text=True, check=True).stdout
m = re.search(r"Decompressed Size:.*\((\d+) B\)", listing)
if not m or int(m.group(1)) != len(pack):
    failed.append(f"zstd -lv reports {m.group(1) if m else 'no size'}, the pack has {len(pack)} bytes")
else:
    print(f"zstd -lv: {m.group(1)} bytes unpacked")

with tempfile.TemporaryDirectory() as tmp:
    blob = os.path.join(tmp, "blob.zst")
    unpacked = os.path.join(tmp, "blob")
    subprocess.run(["objcopy", "--dump-section", f"knet_firmware={blob}", library, os.path.join(tmp, "lib.so")],
                   check=True)
    subprocess.run(["zstd", "-q", "-d", blob, "-o", unpacked], check=True)
    if subprocess.run(["cmp", unpacked, pack_path]).returncode != 0:
        failed.append("the blob in libKnetA.so does not unpack to the generator's pack")
    else:
        print("the blob of libKnetA.so unpacks to the generator's pack")

for f in failed:
    print("FAILED:", f)
sys.exit(1 if failed else 0)
