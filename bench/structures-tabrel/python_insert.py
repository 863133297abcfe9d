#!/usr/bin/env python3
"""Inserts the logger's rows with python's sqlite3 executemany: same schema,
rollback journal, synchronous=FULL and transaction size. Prints rows/s."""
import os
import struct
import sys
import time
import uuid
import zlib
import sqlite3

SCHEMA = open(sys.argv[4]).read() if len(sys.argv) > 4 else None


def main():
    path, count, batch = sys.argv[1], int(sys.argv[2]), max(1, int(float(sys.argv[3])))
    if os.path.exists(path):
        os.remove(path)
    con = sqlite3.connect(path, isolation_level=None)
    con.execute("PRAGMA journal_mode=DELETE")
    con.execute("PRAGMA synchronous=FULL")
    con.executescript(SCHEMA)
    blob = bytearray(128)
    struct.pack_into("<IIQIHHQII", blob, 0, 128, 5, 1, 2, 3, 4, 1000, 0, 0)
    struct.pack_into("<II", blob, 120, 128, zlib.crc32(bytes(blob[:124])))
    blob = bytes(blob)
    start = time.perf_counter()
    done = 0
    while done < count:
        n = min(batch, count - done)
        mark = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime())
        rows = [(str(uuid.uuid4()), 1, 2, 3, 4, 1000 + done + i, 0, 0, mark, blob, 0, 5) for i in range(n)]
        con.execute("BEGIN TRANSACTION")
        con.executemany("INSERT INTO logger(row_guid, device_id, module_id, process_id, channel_id, seconds, "
                        "nanoseconds, ticks, time_mark, structure, validation, type)VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, "
                        "?, ?, ?)", rows)
        con.execute("END TRANSACTION")
        done += n
    elapsed = time.perf_counter() - start
    con.close()
    os.remove(path)
    print("%.1f" % (count / elapsed))


main()
