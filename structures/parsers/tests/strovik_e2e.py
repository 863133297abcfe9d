#!/usr/bin/env python3
"""End-to-end check of strovik-cli: descriptors and page lists are built here
with struct and zlib.crc32; the fixed-field offsets are computed independently
with native alignment (struct.calcsize('@...')) after the 40-byte header."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

BIN = os.environ["VARNIK_BIN"]
CLI = os.path.join(BIN, "strovik-cli")

# base type -> (struct code, element size)
CODES = {1: "s", 2: "B", 3: "b", 4: "H", 5: "h", 6: "I", 7: "i", 8: "Q", 9: "q", 10: "f", 11: "d"}


def prop(pid, payload):
    return struct.pack("<HH", len(payload) + 4, pid) + payload


def block(base, exp, props):
    body = b"".join(props)
    return struct.pack("<HBB", len(body) + 4, base, exp) + body


def close(buf):
    buf = bytearray(buf)
    struct.pack_into("<I", buf, len(buf) - 8, len(buf))
    struct.pack_into("<I", buf, len(buf) - 4, zlib.crc32(bytes(buf[:-4])))
    return bytes(buf)


def header(size, typ):
    return struct.pack("<IIQIHHQII", size, typ, 7, 8, 9, 10, 1000, 0, 0)


def descriptor(blocks, typ):
    body = b"".join(blocks)
    size = (40 + len(body) + 7) // 8 * 8 + 8
    return close(header(size, typ) + body + bytes(size - 40 - len(body)))


def run(*args):
    out = subprocess.run([CLI, *args, "--json"], capture_output=True)
    return json.loads(out.stdout.decode("utf-8"))


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


def main():
    tmp = tempfile.mkdtemp(dir=os.environ.get("VARNIK_SANDBOX"))
    # (name, base type, exponent, value)
    fields = [("flag", 2, 0, 200), ("letter", 3, 0, 66), ("count", 5, 0, -1234), ("samples", 7, 2, [5, -6, 7, 8]),
              ("big", 8, 0, 2 ** 63 + 5), ("gain", 10, 0, 0.25), ("tag", 1, 3, b"probe"), ("total", 9, 0, -(2 ** 40)),
              ("ratio", 11, 0, 1e20), ("small", 4, 1, [1, 2])]
    blocks = [block(255, 0, [prop(1, b"Probe"), prop(2, b"An end-to-end structure")])]
    for name, base, exp, _ in fields:
        blocks.append(block(base, exp, [prop(1, name.encode())]))
    desc = descriptor(blocks, 0x80000042)

    # Offsets by native alignment after the header.
    fmt = "@40x"
    expected = []
    for name, base, exp, _ in fields:
        n = 1 << exp
        code = ("%ds" % n) if base == 1 else CODES[base]
        align_code = "0" + ("B" if base == 1 else code)
        offset = struct.calcsize(fmt + align_code)
        expected.append(offset)
        fmt += align_code + (code if base == 1 else str(n) + code)
    end = struct.calcsize(fmt)
    total = (end + 7) // 8 * 8 + 8

    data = bytearray(total)
    data[:40] = header(total, 0x42)
    for (name, base, exp, value), offset in zip(fields, expected):
        if base == 1:
            data[offset:offset + len(value)] = value
        elif isinstance(value, list):
            struct.pack_into("<%d%s" % (len(value), CODES[base]), data, offset, *value)
        else:
            struct.pack_into("<" + CODES[base], data, offset, value)
    data = close(data)

    dpath = os.path.join(tmp, "desc.bin")
    vpath = os.path.join(tmp, "data.bin")
    open(dpath, "wb").write(desc)
    open(vpath, "wb").write(data)

    out = run("schema", dpath, vpath)
    check(out["ok"], "descriptor parses")
    check(out["name"] == "Probe", "structure name")
    check(out["size"] == total, "structure size %d vs %d" % (out["size"], total))
    # Field 0 is the structure-properties block.
    got = out["fields"][1:]
    check(len(got) == len(fields), "field count")
    texts = {"flag": "200", "letter": "B", "count": "-1234", "samples": "5", "big": str(2 ** 63 + 5),
             "gain": "0.25", "tag": "probe", "total": str(-(2 ** 40)), "ratio": "1e+20", "small": "1"}
    for (name, base, exp, _), offset, f in zip(fields, expected, got):
        check(f["name"] == name, "name of %s" % name)
        check(f["offset"] == offset, "offset of %s: %d vs %d" % (name, f["offset"], offset))
        check(f["type"] == base and f["exponent"] == exp, "type of %s" % name)
        check(f["value"] == texts[name], "value of %s: %r" % (name, f["value"]))

    bad = bytearray(desc)
    bad[9] ^= 1
    open(dpath, "wb").write(bytes(bad))
    out = run("schema", dpath)
    check(not out["ok"] and out["error"] == "checksum mismatch", "damaged descriptor refused")

    # Text that is not UTF-8: valid UTF-8 JSON all the same, each bad byte as U+FFFD, and said so.
    open(dpath, "wb").write(descriptor([block(255, 0, [prop(1, b"Pr\xff\xfeobe")]),
                                        block(2, 0, [prop(1, b"\xd0\x9a\xd0")])], 0x80000043))
    res = subprocess.run([CLI, "schema", dpath, "--json"], capture_output=True)
    out = json.loads(res.stdout.decode("utf-8"))
    texts = [out["properties"]["1"]["elements"][0], out["fields"][1]["properties"]["1"]["elements"][0]]
    check(texts == ["Pr\ufffd\ufffdobe", "\u041a\ufffd"], "bad bytes as U+FFFD: %r" % texts)
    check(out["not_utf8_bytes"] == 3 and b"not UTF-8" in res.stderr, "not UTF-8 is told: %r" % res.stderr)

    # Page lists: a value structure and its description, section marker first.
    def head(size, typ):
        return struct.pack("<I", (size & 0xFFF) | (typ << 12))

    def entry(ftype, count, editable, name, tail=b""):
        word = ftype | (count << 5) | (0x8000 if editable else 0)
        return struct.pack("<H", word) + name.encode().ljust(46, b"\0") + tail

    entries = [entry(3, 1, True, "Level"), entry(15, 1, False, "Address"),
               entry(10, 1, True, "Mode", struct.pack("<I", 2) + b"slow".ljust(16, b"\0") + b"fast".ljust(16, b"\0")),
               entry(11, 1, True, "Since")]
    dbody = b"\0" * 4 + b"Settings".ljust(12, b"\0") + "Общие".encode("cp1251").ljust(48, b"\0") + b"".join(entries)
    dstruct = head(4 + len(dbody), 6) + dbody
    vbody = b"\0" * 4 + struct.pack("<iIiI", -5, 0xC0A80001, 1, 86400)
    vstruct = head(4 + len(vbody), 6) + vbody
    marker = head(0, 6) + b"\0" * 4
    open(vpath, "wb").write(marker + vstruct)
    open(dpath, "wb").write(marker + dstruct)
    out = run("pages", vpath, dpath)
    pages = out["pages"]
    check(len(pages) == 1 and pages[0]["type"] == 6 and pages[0]["name"] == "Settings", "one page")
    check(pages[0]["description"] == "Общие", "CP1251 description")
    f = pages[0]["fields"]
    check([x["value"] for x in f] == ["-5", "192.168.0.1", "fast", "02.01.1970 00:00:00"], "values %r" % f)
    check(f[2]["choices"] == ["slow", "fast"], "choices")
    check(f[1]["editable"] is False and f[0]["size"] == 4, "flags and sizes")
    print("strovik e2e ok")


main()
