#!/usr/bin/env python3
"""The exchange block as an outside program maps it: a client's parameter and a
server's result left in place by unit2-peer, read through mmap of the file
under /dev/shm at the offsets both controls use."""
import mmap
import os
import struct
import subprocess
import sys
import uuid

peer = os.path.join(os.environ["VARNIK_TESTS"], "unit2-peer")
name = uuid.uuid4().hex
p = subprocess.Popen([peer, "leave", name], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    first = p.stdout.readline().split()
    assert p.stdout.readline().strip() == "ready", first
    path, pcap, rcap, size = first[0], int(first[1]), int(first[2]), int(first[3])
    assert size % mmap.PAGESIZE == 0 and size - (pcap + rcap + 560) in (0, 1), first
    assert pcap - 2000 == rcap - 800000 >= 0, first
    with open(path, "r+b") as f:
        st = os.fstat(f.fileno())
        assert st.st_mode & 0o777 == 0o600, oct(st.st_mode)
        assert st.st_uid == os.getuid()
        m = mmap.mmap(f.fileno(), 0)
        assert len(m) == size
        view = lambda off: struct.unpack_from("<IiIIIII", m, off)
        hosts = struct.unpack_from("<IIII", m, 0)
        assert hosts == (0, 0, 0, 0), hosts
        param_server, param_client = view(16), view(44)
        result_server, result_client = view(72), view(100)
        # kind, number, growable, count, size, capacity, area offset
        assert param_client == (5, 7, 0, 1, 8, pcap, 128), param_client
        assert param_server == (5, 7, 0, 1, 8, pcap, 128), param_server
        assert struct.unpack_from("<d", m, 128)[0] == 2.5
        roff = 128 + pcap
        assert result_server == (14, 9, 0, 3, 12 + 24, rcap, roff), result_server
        assert result_client[:6] == (14, 9, 0, 3, 36, rcap), result_client
        word, tag = struct.unpack_from("<QI", m, roff)
        assert (word, tag) == (0x1122334455667788, 0xAABBCCDD), (hex(word), hex(tag))
        # The values start at offset 12, not aligned to 8.
        assert struct.unpack_from("<3d", m, roff + 12) == (1.5, -2.25, 3.0)
        m.close()
finally:
    p.stdin.close()
    p.wait(timeout=10)
assert p.returncode == 0, p.returncode
# The last user gone, the block is removed.
assert not os.path.exists(path), path
print("ok")
