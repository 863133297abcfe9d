"""End to end: the graph control registered with regsvr, created by its
ProgID without a window by belvar-probe, and its live settings block read
back with struct at the offsets hosts rely on."""
import os
import struct
import subprocess
import sys
import tempfile

regsvr, library, probe = sys.argv[1:4]

PALETTE = [
    0x0025BA, 0x002EB9, 0x0038B7, 0x0041B6, 0x004AB5, 0x0054B3, 0x005DB2, 0x0066B1, 0x006FAF, 0x0079AE,
    0x0082AD, 0x008CAB, 0x0095AA, 0x009EA9, 0x00A8A7, 0x00A395, 0x00A18B, 0x009F82, 0x009C79, 0x009A6F,
    0x009866, 0x00965D, 0x009353, 0x00914A, 0x008F41, 0x008D37, 0x008B2E, 0x008825, 0x00861B, 0x008412,
    0x008209, 0x159700, 0x209900, 0x2A9C00, 0x359E00, 0x3FA100, 0x4AA300, 0x55A600, 0x60A800, 0x6AAB00,
    0x75AE00, 0x80B000, 0x8AB300, 0x95B500, 0x9FB800, 0xAABA00, 0xB5BD00,
]


def run(*args, ok=True):
    r = subprocess.run(list(args), capture_output=True, text=True)
    if ok and r.returncode != 0:
        sys.exit(f"{args} failed ({r.returncode}): {r.stderr}")
    return r


with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "b.bin")
    # Not registered yet (or any more): the probe says so and fails.
    run(regsvr, "-u", library, ok=False)
    r = run(probe, "--dump-block", out, ok=False)
    assert r.returncode != 0 and "not registered" in r.stderr, r
    run(regsvr, library)
    run(regsvr, library)  # twice is fine
    run(probe, "--dump-block", out)
    data = open(out, "rb").read()
    assert len(data) == 294816, len(data)
    assert struct.unpack_from("<I", data, 0)[0] == 294816
    assert struct.unpack_from("<i", data, 3944)[0] == 2019
    colours = struct.unpack_from("<5I", data, 200520)
    assert colours == (0xFF0000, 0, 0xF0F0F0, 0xC0C0C0, 0xC02020), [hex(c) for c in colours]
    graph_color = struct.unpack_from("<240I", data, 199560)
    assert list(graph_color) == [PALETTE[k % 47] for k in range(240)], [hex(c) for c in graph_color[:3]]
    assert struct.unpack_from("<ii", data, 3948) == (0, 99)
    assert struct.unpack_from("<dd", data, 5936) == (0.0, 100.0)
    assert struct.unpack_from("<d", data, 5888)[0] == 2.0
    frm1 = data[5960:5960 + 400].decode("utf-16-le").split("\0")[0]
    assert frm1 == "x=%7.2f", frm1
    run(regsvr, "-u", library)
    r = run(probe, "--progid", "BELVAR.Nothing.1", "--dump-block", out, ok=False)
    assert r.returncode == 1, r
print("belvar-probe: ok")
