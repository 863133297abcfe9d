#!/usr/bin/env python3
"""End-to-end check of the structure logger through tabrel-cli, against
sqlite3 (the command-line shell and python's module) and zlib.crc32."""
import json
import os
import sqlite3
import struct
import subprocess
import sys
import tempfile
import zlib

BIN = os.environ["VARNIK_BIN"]
CLI = os.path.join(BIN, "tabrel-cli")


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


def cli(*args):
    return subprocess.run([CLI, *[str(a) for a in args]], capture_output=True, check=True).stdout.decode()


def descriptor(typ, name):
    body = struct.pack("<HBB", 8 + len(name), 255, 0) + struct.pack("<HH", 4 + len(name), 1) + name
    size = (40 + len(body) + 7) // 8 * 8 + 8
    d = bytearray(struct.pack("<IIQIHHQII", size, typ, 0, 0, 0, 0, 0, 0, 0) + body + bytes(size - 40 - len(body)))
    struct.pack_into("<I", d, size - 8, size)
    struct.pack_into("<I", d, size - 4, zlib.crc32(bytes(d[:-4])))
    return bytes(d)


def main():
    tmp = tempfile.mkdtemp(dir=os.environ.get("VARNIK_SANDBOX"))
    db = os.path.join(tmp, "e2e.sqlite")
    streams = [(5, 1, 2, 3, 4, 0), (7, 2 ** 64 - 1, 2 ** 31 + 1, 65535, 9, 2 ** 32 - 5), (0x10, 3, 0, 0, 0, 7)]
    for typ, dev, mod, proc, chan, ticks in streams:
        cli("write", db, typ, dev, mod, proc, chan, 1700000000, "--count", 15, "--size", 128, "--ticks", ticks)
    paths = []
    for typ, name in ((0x80000005, b"Five"), (0x80000007, b"Seven")):
        p = os.path.join(tmp, "%x.bin" % typ)
        open(p, "wb").write(descriptor(typ, name))
        paths.append(p)
    cli("register", db, *paths)

    schema = subprocess.run(["sqlite3", db, ".schema"], capture_output=True, check=True).stdout.decode()
    for piece in ("CREATE TABLE IF NOT EXISTS 'logger'", "CREATE TABLE IF NOT EXISTS 'descriptors'", "IndexOnTime on logger(time_mark)",
                  "IndexOnDevice on logger(device_id)", "IndexOnDeviceAndTime on logger(time_mark, device_id)",
                  "IndexOnDeviceAndModule on logger(device_id, module_id)"):
        check(piece in schema, "schema holds %s" % piece)
    check(schema.count("CREATE INDEX") == 4 and schema.count("CREATE TABLE") == 2, "two tables and four indexes")
    ok = subprocess.run(["sqlite3", db, "PRAGMA integrity_check"], capture_output=True, check=True).stdout.decode()
    check(ok.strip() == "ok", "integrity ok")
    check(not os.path.exists(db + "-wal") and not os.path.exists(db + "-journal"), "no companion files")

    con = sqlite3.connect(db)
    rows = con.execute("SELECT row_guid, type, device_id, module_id, process_id, channel_id, seconds, nanoseconds, "
                       "ticks, structure, validation FROM logger").fetchall()
    check(len(rows) == 45, "45 rows, got %d" % len(rows))
    for guid, typ, dev, mod, proc, chan, sec, ns, ticks, blob, val in rows:
        check(len(guid) == 36 and guid == guid.lower(), "row guid form")
        check(zlib.crc32(blob) == 0x2144DF1C, "blob CRC")
        h = struct.unpack_from("<iiqiHHqii", blob, 0)
        check((h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]) == (typ, dev, mod, proc, chan, sec, ns, ticks),
              "header columns equal the blob's header read as signed")
        check(h[0] == len(blob) == 128 and val == 0, "size and validation")
    names = dict(con.execute("SELECT type, name FROM descriptors").fetchall())
    check(names == {-0x7FFFFFFB: "Five", -0x7FFFFFF9: "Seven"}, "descriptor rows %r" % names)

    # The logger's read against the same select typed into sqlite3.
    def signed32(v):
        return v - 2 ** 32 if v >= 2 ** 31 else v

    cases = [
        (("", "", "", "", "", "", ""), ""),
        (("", "", "5;0x10", "", "", "", ""), " WHERE (type = 5 OR type = 16)"),
        (("", "", "", "18446744073709551615", "", "", ""), " WHERE device_id = -1"),
        (("", "", "", "", "", str(2 ** 31 + 1), ""), " WHERE module_id = %d" % signed32(2 ** 31 + 1)),
        (("", "", "", "", "65535", "", "9"), " WHERE process_id = 65535 AND channel_id = 9"),
        (("2000-01-01 00:00:00", "2999-01-01 00:00:00", "7", "", "", "", ""),
         " WHERE datetime(time_mark) BETWEEN datetime('2000-01-01 00:00:00') AND datetime('2999-01-01 00:00:00')"
         " AND type = 7"),
    ]
    for texts, where in cases:
        out = cli("read", db, *texts)
        got = [json.loads(line) for line in out.splitlines()]
        sql = "SELECT row_guid FROM logger" + where + " ORDER BY time_mark"
        want = subprocess.run(["sqlite3", db, sql], capture_output=True, check=True).stdout.decode().split()
        check(sorted(r["row_guid"] for r in got) == sorted(want), "read %r equals %s" % (texts, sql))
        for r in got:
            check(bytes.fromhex(r["structure"])[:4] == struct.pack("<I", 128), "structure bytes")
    big = [json.loads(line) for line in cli("read", db, "", "", "7", "", "", "", "").splitlines()]
    check(big and big[0]["device_id"] == 2 ** 64 - 1 and big[0]["ticks"] == 2 ** 32 - 5, "values read back unsigned")
    descs = cli("descriptors", db).split()
    check(len(descs) == 2, "two descriptors read back")

    # A user's mistakes are told, and no empty database is made for a typing error.
    missing = os.path.join(tmp, "missing")
    for args, code, text in (
            (("write", db, "x", 1, 1, 1, 1, 1), 2, '"x" is not a number'),
            (("write", db, 5, 1, 1, 1, 1, "-1"), 2, "is not a number"),
            (("read", missing, "", "", "", "", "", "", ""), 1, "no logger file"),
            (("descriptors", missing), 1, "no logger file")):
        r = subprocess.run([CLI, *[str(a) for a in args]], capture_output=True)
        check(r.returncode == code and text in r.stderr.decode(), "%r: code %d, %r" % (args, r.returncode, r.stderr))
    check(not os.path.exists(missing) and not os.path.exists(missing + ".sqlite"), "no file made for a missing one")
    check(con.execute("SELECT count(*) FROM logger").fetchone()[0] == 45, "nothing stored was lost")
    print("tabrel e2e ok")


main()
