#!/usr/bin/env python3
"""End to end: the device library reaches a TCP peer on 127.0.0.1 through
the stub family library (network_stub.cpp). The peer answers the network
settings (codes 21, 22), PTP (1025) and TEDS (4, 5, 7) blocks; network_probe
runs the exports and prints what they returned. The start times it stores
and reads back are compared with datetime's conversions of the same file
times."""
import datetime
import os
import socket
import struct
import subprocess
import sys
import threading

PROBE = os.path.join(os.environ["VARNIK_TESTS"], "network_probe")
EPOCH_1601 = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)
EPOCH_1970 = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def block(code, status=0, length=0, payload=b""):
    b = struct.pack("<HHI", code, status, length) + payload
    return b + bytes(512 - len(b))


def slots(values):
    return b"".join(struct.pack("<H", v) for v in values)


class Peer:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.pending = None
        self.saved = None
        self.ptp_reads = 0
        self.teds = []  # (code, channel) as the device saw them
        self.stop = False
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while not self.stop:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                data = b""
                while len(data) < 513:
                    chunk = conn.recv(513 - len(data))
                    if not chunk:
                        break
                    data += chunk
                if len(data) < 513:
                    continue
                conn.sendall(self.answer(chr(data[0]), data[1:]))

    def answer(self, kind, request):
        code, _, length = struct.unpack_from("<HHI", request)
        if kind == "S":
            self.pending = request
            return request
        if kind == "R":
            request, self.pending = self.pending or block(0), None
            code, _, length = struct.unpack_from("<HHI", request)
        if code == 21:
            values = [192, 168, 7, 9, 6001, 255, 255, 255, 0, 192, 168, 7, 1, 2, 4, 6, 8, 10, 12, 1, 100, 7, 9]
            return block(21, 0, 44, slots(values))
        if code == 22:
            self.saved = (length, struct.unpack_from("<23H", request, 8))
            return block(22)
        if code == 1025:
            self.ptp_reads += 1
            tag = b"KYT0" if self.ptp_reads == 1 else b"KYT9"
            return block(1025, 0, 252, tag + struct.pack("<I", 2) + bytes([4, 5, 6]))
        if code in (4, 5, 7):
            channel = struct.unpack_from("<H", request, 8)[0]
            self.teds.append((code, channel, length))
            if code == 4:
                return block(4, 0, 8, bytes(range(0x11, 0x19)))
            if code == 5:
                return block(5, 0, 5, bytes(range(21, 29)))
            return block(7)
        return block(code, 1)


def file_time(dt):
    d = dt - EPOCH_1601
    return (d.days * 86400 + d.seconds) * 10**7 + d.microseconds * 10


def seconds_of(ft):
    """The record time datetime gives for a file time: None before 1970."""
    if ft == 0:
        return 0
    dt = EPOCH_1601 + datetime.timedelta(microseconds=ft // 10)
    if dt < EPOCH_1970:
        return None
    d = dt - EPOCH_1970
    return d.days * 86400 + d.seconds


def main():
    peer = Peer()
    utc = datetime.timezone.utc
    times = [
        0,
        file_time(EPOCH_1970 + datetime.timedelta(seconds=1)),
        file_time(datetime.datetime(2024, 2, 29, 12, 34, 56, 789000, tzinfo=utc)),
        file_time(datetime.datetime(2999, 12, 31, 23, 59, 59, tzinfo=utc)) + 9_999_999,
        file_time(datetime.datetime(1969, 12, 31, 23, 59, 59, tzinfo=utc)),
        1,
    ]
    env = dict(os.environ, VARNIK_STUB_PORT=str(peer.port))
    run = subprocess.run([PROBE] + [str(t) for t in times], env=env, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        print(run.stdout, run.stderr, file=sys.stderr)
        print(f"network_probe exited with {run.returncode}", file=sys.stderr)
        return 1
    lines = {}
    timelines = []
    ptp = []
    for line in run.stdout.splitlines():
        key, _, rest = line.partition(" ")
        if key == "time":
            timelines.append([int(x) for x in rest.split()])
        elif key == "ptp":
            ptp.append(rest)
        else:
            lines[key] = rest

    check("read status", lines.get("read-net"), "0")
    check("address", lines.get("address"), "192 168 7 9")
    check("port", lines.get("port"), "6001")
    check("mask", lines.get("mask"), "255 255 255 0")
    check("gateway", lines.get("gateway"), "192 168 7 1")
    check("hardware address", lines.get("mac"), "2 4 6 8 10 12")
    check("options", lines.get("options"), "1 100 7 9")

    check("save status", lines.get("save-net"), "0")
    want = (44, (10, 1, 2, 3, 40000, 255, 255, 0, 0, 10, 1, 0, 1, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 3, 200,
                 0x1234, 0xBEEF))
    check("block 22 as the peer decoded it", peer.saved, want)

    check("PTP read", ptp[:1], ["0 0 1 4 5 6"])
    check("PTP read with another tag", ptp[1:], [f"{0x900} 0 0 0 0 0"])

    check("TEDS open", lines.get("teds-open"), "0 14131211 18171615")
    check("TEDS read", lines.get("teds-read"), "0 5 21 22 23 24 25")
    check("TEDS close", lines.get("teds-close"), "0")
    check("TEDS blocks", peer.teds, [(4, 3, 2), (5, 1, 2), (7, 0, 0)])

    check("time lines", len(timelines), len(times))
    for ft, set_status, seconds, get_status, back in timelines:
        s = seconds_of(ft)
        if s is None:
            check(f"file time {ft} before 1970", (set_status, seconds), (0x200, 0xFFFF))
            continue
        check(f"file time {ft} stored", (set_status, seconds), (0, s))
        want_back = 0 if s == 0 else file_time(EPOCH_1970 + datetime.timedelta(seconds=s))
        check(f"file time {ft} read back", (get_status, back), (0, want_back))

    peer.stop = True
    peer.sock.close()
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
