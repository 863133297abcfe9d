#!/usr/bin/env python3
"""The exchange block and the slot table as an outside program maps them:
fields unit-peer wrote, read through mmap of the files under /dev/shm at the
offsets every process of the protocol uses."""
import mmap
import os
import struct
import subprocess
import uuid

peer = os.path.join(os.environ["VARNIK_TESTS"], "unit-peer")
name = uuid.uuid4().hex
p = subprocess.Popen([peer, name], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    block_path = p.stdout.readline().strip()
    table_path = p.stdout.readline().strip()
    assert p.stdout.readline().strip() == "ready", (block_path, table_path)
    for path, size in ((block_path, 804152), (table_path, 1440)):
        with open(path, "r+b") as f:
            st = os.fstat(f.fileno())
            assert st.st_mode & 0o777 == 0o600, (path, oct(st.st_mode))
            assert st.st_uid == os.getuid()
            m = mmap.mmap(f.fileno(), 0)
            assert len(m) >= size, (path, len(m))
            if size == 1440:
                # slot 3: pid at 0, 33 UTF-16 units of name at 4, 72 bytes a slot
                pid, = struct.unpack_from("<I", m, 3 * 72)
                assert pid == 4242, pid
                text = m[3 * 72 + 4:3 * 72 + 70].decode("utf-16-le")
                assert text.rstrip("\0") == name, text
                assert struct.unpack_from("<I", m, 2 * 72)[0] == 0
            else:
                assert struct.unpack_from("<IIII", m, 0) == (0x11, 0x22, 0x33, 0x44)
                assert tuple(m[16:20]) == (1, 0, 0, 1), tuple(m[16:20])
                assert struct.unpack_from("<IIiiid", m, 20) == (2, 7, -7, 3, 12, 2.5)
                assert m[48:52] == b"\xef\xf0\xe8\0"
                assert m[1072:1080].decode("utf-16-le") == "мир\0"
                assert m[3120:3125] == b"mail\0"
                assert struct.unpack_from("<I", m, 4144)[0] == 1
                assert struct.unpack_from("<f", m, 4148)[0] == 1.5
                assert struct.unpack_from("<f", m, 4148 + 4 * 199999)[0] == -4.0
            m.close()
finally:
    p.stdin.close()
    p.wait(timeout=10)
assert p.returncode == 0, p.returncode
print("ok")
